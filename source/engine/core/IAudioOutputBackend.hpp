#pragma once

#include <cstddef>
#include <string>

namespace Engine::Core {

// Carries the engine's blocks of samples to a sound output device.
class IAudioOutputBackend {
public:
    virtual ~IAudioOutputBackend() = default;

    // Opens the output stream, which plays from then on, or from the first
    // writes that fill the queue; false when that failed.
    virtual bool open() = 0;
    // Stops using the stream; later writes are dropped.
    virtual void close() = 0;
    // Queues `count` samples of one mono block for the device, waiting while
    // its queue is full. Returns the frames stored: fewer than given (none at
    // all) while the device takes nothing. Engine main thread only.
    virtual size_t write(const double* samples, size_t count) = 0;
    // Waits while a write of `count` samples would wait, so that a block
    // rendered afterwards is as fresh as the device can take. Engine main
    // thread.
    virtual void waitUntilWritable(size_t /*count*/) {}
    // Frames written and not heard yet: those still queued plus the device's
    // own latency. Engine main thread.
    virtual size_t getFramesNotYetHeard() const { return 0; }
    // Lets what is queued end in a fade of a few milliseconds and drops the
    // rest, so that silence follows within the device's latency.
    virtual void dropQueued() {}
    // Stops feeding the device once what is queued has played (after
    // dropQueued, its fade), so that nothing runs while nothing is heard; the
    // next write starts it again. Engine main thread.
    virtual void rest() {}
    // Why the last open() found no device, in one line (each route tried and
    // what it said); empty when it opened.
    virtual std::string describeOpenFailure() const { return {}; }
};

} // namespace Engine::Core
