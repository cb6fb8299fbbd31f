#pragma once

#include <memory>
#include <vector>

#include "engine/port/InputPort.hpp"
#include "engine/port/Port.hpp"
#include "engine/signal/ISignal.hpp"

namespace Engine::Port {

// Hands every signal it sends to the linked inputs of the signal's type.
class OutputPort : public Port {
public:
    using Port::Port;

    // Links the input without any check: linking it twice delivers twice.
    // Links are never undone.
    void connect(std::shared_ptr<InputPort> input);

    // Every receiving queue gets the same signal object; nothing is copied.
    void send(std::shared_ptr<Signal::ISignal> signal);

    // The signal most recently sent, or empty before the first send.
    std::shared_ptr<Signal::ISignal> getLastSignal() const;

    // The linked inputs, in the order linked, an input linked twice twice.
    const std::vector<std::shared_ptr<InputPort>>& getLinks() const;

private:
    std::vector<std::shared_ptr<InputPort>> connections;
    std::shared_ptr<Signal::ISignal> lastSignal;
};

} // namespace Engine::Port
