#pragma once

#include <memory>

#include "engine/port/InputPort.hpp"
#include "engine/port/OutputPort.hpp"

namespace Engine::Port {

// The graph's record of one link; the link itself lives in the output port.
class Connection {
public:
    Connection(std::shared_ptr<OutputPort> source, std::shared_ptr<InputPort> destination);

    std::shared_ptr<OutputPort> getSource() const;
    std::shared_ptr<InputPort> getDestination() const;

private:
    std::shared_ptr<OutputPort> source;
    std::shared_ptr<InputPort> destination;
};

} // namespace Engine::Port
