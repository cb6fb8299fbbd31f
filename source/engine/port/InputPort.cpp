/*
 * A first-in, first-out signal queue: push appends at the back and receive takes from the front.
 */
#include "engine/port/InputPort.hpp"

#include <utility>

namespace Engine::Port {

void InputPort::push(std::shared_ptr<Signal::ISignal> signal)
{
    queue.push_back(std::move(signal));
}

bool InputPort::isEmpty() const
{
    return queue.empty();
}

std::shared_ptr<Signal::ISignal> InputPort::receive()
{
    if (queue.empty()) {
        return nullptr;
    }
    auto oldest = std::move(queue.front());
    // Erasing the front shifts every later entry down one place, so each receive costs time in
    // proportion to the queue's length.
    queue.erase(queue.begin());
    return oldest;
}

} // namespace Engine::Port
