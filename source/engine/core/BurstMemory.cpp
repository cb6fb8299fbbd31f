#include "engine/core/BurstMemory.hpp"

#include <algorithm>

namespace Engine::Core {

void BurstMemory::expect(size_t frames)
{
    thisWindow = std::max(thisWindow, std::min(frames, longestBurst));
}

void BurstMemory::noteAsked(size_t frames, bool whileDue)
{
    if (whileDue) {
        run = std::min(run + frames, longestBurst + 1);
    }
    framesInWindow += frames;
    if (framesInWindow >= kMemoryFrames) {
        // What is learned may fall here: a run measured against the old
        // amount would count the reads that bring the queue down to the new.
        lastWindow = thisWindow;
        thisWindow = 0;
        framesInWindow = 0;
        run = 0;
    }
}

void BurstMemory::endRun()
{
    if (run <= longestBurst) {
        thisWindow = std::max(thisWindow, run);
    }
    run = 0;
}

size_t BurstMemory::learned() const
{
    return std::max(thisWindow, lastWindow);
}

} // namespace Engine::Core
