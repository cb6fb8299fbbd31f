/*
 * Keeps the linked inputs in the order linked, and hands each sent signal to those whose port type
 * equals the signal's type code.
 */
#include "engine/port/OutputPort.hpp"

#include <utility>

namespace Engine::Port {

void OutputPort::connect(std::shared_ptr<InputPort> input)
{
    connections.push_back(std::move(input));
}

void OutputPort::send(std::shared_ptr<Signal::ISignal> signal)
{
    // Recorded before the null check, so sending an empty pointer clears the last signal.
    lastSignal = signal;
    if (!signal) {
        return;
    }
    const int signalType = signal->getType();
    for (const auto& input : connections) {
        // An input of another type is skipped without any error.
        if (input->getType() == signalType) {
            input->push(signal);
        }
    }
}

std::shared_ptr<Signal::ISignal> OutputPort::getLastSignal() const
{
    return lastSignal;
}

const std::vector<std::shared_ptr<InputPort>>& OutputPort::getLinks() const
{
    return connections;
}

} // namespace Engine::Port
