#pragma once

#include <cstddef>

namespace Engine::Core {

// What a device takes in one burst, as a queue learns it: the frames it asks
// for in a run while the writer is due and has not stored yet, measured when
// the writer stores. The largest run of the last two windows of
// kMemoryFrames frames asked for is kept, so that what is learned rises at
// the first burst and comes back down a few seconds after the bursts stop.
// A run longer than the queue is no burst (a device that plays on while the
// writer is away) and is not kept. A plain value; its owner locks it.
class BurstMemory {
public:
    // About five seconds at 44,100 Hz, longer than a sound server waits
    // between its largest requests.
    static constexpr size_t kMemoryFrames = 220500;

    // Runs longer than `longestBurstFrames` are not bursts.
    explicit BurstMemory(size_t longestBurstFrames = 0) : longestBurst(longestBurstFrames) {}

    // A burst of `frames` taken as seen before the device has shown one.
    void expect(size_t frames);
    // The device asked for `frames`; `whileDue` when the writer was due,
    // which makes them part of the run.
    void noteAsked(size_t frames, bool whileDue);
    // The writer stored: the run so far is measured and a new one begins.
    void endRun();
    // The run so far is forgotten (the writer rests, or a start's prime is
    // asked for).
    void forgetRun() { run = 0; }
    size_t learned() const;

private:
    size_t longestBurst;
    size_t run = 0;
    size_t thisWindow = 0;
    size_t lastWindow = 0;
    size_t framesInWindow = 0;
};

} // namespace Engine::Core
