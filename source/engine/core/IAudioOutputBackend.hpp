#pragma once

#include <cstddef>

namespace Engine::Core {

// Carries the engine's blocks of samples to a sound output device.
class IAudioOutputBackend {
public:
    virtual ~IAudioOutputBackend() = default;

    // Opens and starts the output stream; false when that failed.
    virtual bool open() = 0;
    // Stops using the stream; later writes are dropped.
    virtual void close() = 0;
    // Queues `count` samples of one mono block for the device, waiting while
    // its queue is full. Returns the frames stored: fewer than given (none at
    // all) while the device takes nothing. Engine main thread only.
    virtual size_t write(const double* samples, size_t count) = 0;
};

} // namespace Engine::Core
