#pragma once

#include <string>

namespace Engine::Signal {

// Ports and signals store these codes as plain ints.
namespace SignalType {
enum Code : int {
    Audio = 1,
    Control = 2,
    Event = 3,
};
} // namespace SignalType

// "Audio", "Control", "Event", or "Unknown" for any other code.
std::string signalTypeName(int code);

} // namespace Engine::Signal
