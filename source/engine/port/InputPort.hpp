#pragma once

#include <memory>
#include <vector>

#include "engine/port/Port.hpp"
#include "engine/signal/ISignal.hpp"

namespace Engine::Port {

// Queues the signals it receives, oldest first, until its module takes them.
// The queue has no bound.
class InputPort : public Port {
public:
    using Port::Port;

    // Appends the signal whatever its type.
    void push(std::shared_ptr<Signal::ISignal> signal);

    // The oldest queued signal, or an empty pointer when none is queued.
    std::shared_ptr<Signal::ISignal> receive();

    bool isEmpty() const;

private:
    std::vector<std::shared_ptr<Signal::ISignal>> queue;
};

} // namespace Engine::Port
