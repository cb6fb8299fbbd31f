#pragma once

#include <cstddef>

namespace Engine::Core {

// How much the ring between the engine and a device holds, in the device's
// frames at its own rate: the engine's amounts (given at its 44,100 Hz) meet
// the same time at any rate. The writer keeps two device buffers queued at
// least, and a block more that it renders at the same wake. A PulseAudio
// server asks for a quarter of its buffer at a time (20 ms at most), and its
// sink takes half of what two requests leave at one go: the ring holds the
// server's whole buffer, which it asks for at a start, and a burst besides.
class QueueSizing {
public:
    static constexpr unsigned int kEngineRate = 44100;
    static constexpr size_t kRingFrames = 8192;
    static constexpr size_t kQueuedDeviceBuffers = 2;
    static constexpr size_t kMinQueuedFrames = 1024;
    static constexpr size_t kFramesAheadOfAWake = 512;
    static constexpr size_t kFadeFrames = 220; // 5 ms
    static constexpr size_t kDeviceBufferFrames = 512;
    static constexpr long kShortestServerRequestFrames = 128;
    static constexpr long kLongestServerRequestMilliseconds = 20;

    // A device at `deviceRate` behind a server buffer of `serverFrames`
    // frames at that rate (0: none).
    explicit QueueSizing(unsigned int deviceRate = kEngineRate, long serverFrames = 0);

    unsigned int getDeviceRate() const { return deviceRate; }
    size_t capacityFrames() const;
    // The least the writer keeps queued for a device that asks for
    // `deviceBufferFrames` at a time.
    size_t leastQueuedFor(unsigned int deviceBufferFrames) const;
    size_t framesAheadOfAWake() const { return deviceFramesFor(kFramesAheadOfAWake); }
    size_t fadeFrames() const { return deviceFramesFor(kFadeFrames); }
    // The device's frames for `engineFrames` of the engine's, rounded up, and
    // back, rounded down.
    size_t deviceFramesFor(size_t engineFrames) const;
    size_t engineFramesFor(double deviceFrames) const;

    // The frames a PulseAudio server with a buffer of `latencyFrames` asks
    // for in one request, and takes at once when its sink plays.
    static size_t serverRequestFramesFor(long latencyFrames);
    static size_t serverBurstFramesFor(long latencyFrames);
    // A stream that starts takes the server out of an underrun, which rewinds
    // the sink over what it had rendered ahead: its part of the buffer, half
    // of what the two requests of the server's margin leave.
    static size_t startLeadInFramesFor(long latencyFrames);
    // What the ring learns of a burst: the device buffers after its first,
    // which makes the writer due.
    static size_t burstBeyondFirstBuffer(size_t burstFrames, size_t bufferFrames);

private:
    unsigned int deviceRate;
    long serverFrames;
};

} // namespace Engine::Core
