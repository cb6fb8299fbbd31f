#pragma once

#include <cstddef>

namespace Common {

// What an event delivers its content to.
class IEventHandler {
public:
    virtual ~IEventHandler() = default;

    // One block of output samples; valid only during the call.
    virtual void onAudioWave(const double* samples, std::size_t count) = 0;
};

} // namespace Common
