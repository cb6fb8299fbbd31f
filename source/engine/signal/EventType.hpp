#pragma once

namespace Engine::Signal {

// Stored as a plain int in EventSignal.
namespace EventType {
enum Code : int {
    NoteOn = 0,
    NoteOff = 1,
};
} // namespace EventType

} // namespace Engine::Signal
