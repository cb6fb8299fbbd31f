/*
 * Converts the engine's 44,100 Hz frame amounts into a device's frames at its own rate, and
 * derives the ring's capacity, the least queued, and a PulseAudio server's request, burst and
 * start lead-in from its buffer size.
 */
#include "engine/core/QueueSizing.hpp"

#include <algorithm>
#include <cmath>

namespace Engine::Core {

namespace {

// 20 ms at 44,100 Hz: 882 frames.
constexpr long kLongestServerRequestFrames
    = QueueSizing::kLongestServerRequestMilliseconds * static_cast<long>(QueueSizing::kEngineRate) / 1000;

} // namespace

// A rate of 0 falls back to the engine's rate, so the conversions never divide by zero.
QueueSizing::QueueSizing(unsigned int rate, long server)
    : deviceRate(rate == 0 ? kEngineRate : rate)
    , serverFrames(server)
{
}

size_t QueueSizing::capacityFrames() const
{
    const size_t server = static_cast<size_t>(std::max(serverFrames, 0L));
    // A 40 ms server buffer (1764 frames) gives 2·1764+512 = 4040, so 8192 wins.
    return std::max(deviceFramesFor(kRingFrames), 2 * server + deviceFramesFor(kDeviceBufferFrames));
}

size_t QueueSizing::leastQueuedFor(unsigned int deviceBufferFrames) const
{
    return std::clamp(kQueuedDeviceBuffers * deviceBufferFrames, deviceFramesFor(kMinQueuedFrames), capacityFrames());
}

size_t QueueSizing::deviceFramesFor(size_t engineFrames) const
{
    return (engineFrames * deviceRate + kEngineRate - 1) / kEngineRate;
}

size_t QueueSizing::engineFramesFor(double deviceFrames) const
{
    return static_cast<size_t>(std::max(deviceFrames, 0.0) * kEngineRate / deviceRate);
}

size_t QueueSizing::serverRequestFramesFor(long latencyFrames)
{
    // For 1764 frames: 1764/4 = 441, within 128 to 882.
    return static_cast<size_t>(
        std::clamp(latencyFrames / 4, kShortestServerRequestFrames, kLongestServerRequestFrames));
}

size_t QueueSizing::serverBurstFramesFor(long latencyFrames)
{
    const long request = static_cast<long>(serverRequestFramesFor(latencyFrames));
    // For 1764: 882−882 = 0, so the request's 441 is used.
    return static_cast<size_t>(std::max(latencyFrames / 2 - kLongestServerRequestFrames, request));
}

size_t QueueSizing::startLeadInFramesFor(long latencyFrames)
{
    const long margin = 2 * static_cast<long>(serverRequestFramesFor(latencyFrames));
    return static_cast<size_t>(std::max(latencyFrames - margin, 0L) / 2);
}

size_t QueueSizing::burstBeyondFirstBuffer(size_t burstFrames, size_t bufferFrames)
{
    if (bufferFrames == 0 || burstFrames <= bufferFrames) {
        return 0;
    }
    // A burst of 1000 in 512-frame buffers rounds up to 1024, leaving 512 after the first.
    return (burstFrames + bufferFrames - 1) / bufferFrames * bufferFrames - bufferFrames;
}

} // namespace Engine::Core
