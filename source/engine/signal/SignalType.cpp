/*
 * Maps a SignalType code to its display name; any code outside the three listed cases gives
 * "Unknown".
 */
#include "engine/signal/SignalType.hpp"

namespace Engine::Signal {

std::string signalTypeName(int code)
{
    switch (code) {
    case SignalType::Audio:
        return "Audio";
    case SignalType::Control:
        return "Control";
    case SignalType::Event:
        return "Event";
    default:
        return "Unknown";
    }
}

} // namespace Engine::Signal
