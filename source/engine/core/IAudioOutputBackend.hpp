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
    // Queues `count` interleaved samples for the device, waiting while its
    // queue is full. Engine main thread only.
    virtual void write(const double* samples, size_t count) = 0;
};

} // namespace Engine::Core
