#pragma once

namespace Engine::Core {

// Free -> Playing on allocation, Playing -> Releasing on a matching note-off,
// Releasing -> Free once the instrument finds the voice's sound has died away.
enum class VoiceState : int {
    Playing = 0,
    Releasing = 1,
    Free = 2,
};

} // namespace Engine::Core
