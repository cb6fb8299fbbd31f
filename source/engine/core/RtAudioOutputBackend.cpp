#include "engine/core/RtAudioOutputBackend.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/Console.hpp"
#include "common/Logger.hpp"
#include "engine/core/ThreadPriority.hpp"

namespace Engine::Core {

namespace {

constexpr const char* kServerLatencyVariable = "PULSE_LATENCY_MSEC";

// PulseAudio gives a stream opened without buffer sizes, as RtAudio opens
// it, about 200 ms of buffer; the server takes its size from this variable.
// Set before any stream opens, while only this thread reads the environment.
long askForServerLatencyFrames(int sampleRate)
{
    setenv(kServerLatencyVariable, std::to_string(RtAudioOutputBackend::kServerLatencyMilliseconds).c_str(), 0);
    const long milliseconds = std::strtol(std::getenv(kServerLatencyVariable), nullptr, 10);
    return std::max(milliseconds, 0L) * sampleRate / 1000;
}

} // namespace

RtAudioOutputBackend::RtAudioOutputBackend()
    : rtAudio(std::make_unique<RtAudio>())
    , sampleRate(44100)
    , deviceChannels(1)
    , capacityFrames(8192)
    , lastErrorCode(0)
    , running(false)
{
    // The library's own lines are not used; a lost stream would print one for
    // every failed buffer.
    rtAudio->showWarnings(false);
    serverLatencyFrames = askForServerLatencyFrames(sampleRate);
}

RtAudioOutputBackend::~RtAudioOutputBackend()
{
    close();
}

bool RtAudioOutputBackend::open()
{
    if (rtAudio->getDeviceCount() < 1) {
        return fail("open", -1);
    }
    ring.reset(capacityFrames, 1);
    streamLost = false;
    framesAskedInWindow = 0;
    paceWindowStart = {};

    RtAudio::StreamParameters output;
    output.deviceId = rtAudio->getDefaultOutputDevice();
    deviceChannels = outputChannelsOf(output.deviceId);
    output.nChannels = deviceChannels;
    output.firstChannel = 0;
    // The name a sound server shows for the stream (a JACK client, a
    // PulseAudio application).
    RtAudio::StreamOptions options;
    options.streamName = kStreamName;
    unsigned int bufferFrames = kDeviceBufferFrames;
    // The sound library's threads (its callback's, a PulseAudio client's
    // own) start inside openStream and take the opener's share.
    const ThreadPriority::RaisedWhileStartingThreads raisedForTheStreamsThreads;
    try {
        rtAudio->openStream(&output, nullptr, RTAUDIO_FLOAT32, static_cast<unsigned int>(sampleRate), &bufferFrames,
                            &RtAudioOutputBackend::audioCallback, this, &options);
    } catch (const RtAudioError& error) {
        return fail("openStream", error.getType());
    }
    // A device buffer larger than the ring could never be filled: the device
    // would play silence for ever while the writer waited.
    if (bufferFrames > capacityFrames) {
        close();
        return fail("openStream", RtAudioError::INVALID_PARAMETER);
    }
    ring.setQueueLimit(queueLimitFor(bufferFrames));
    try {
        rtAudio->startStream();
    } catch (const RtAudioError& error) {
        return fail("startStream", error.getType());
    }
    running = true;
    startWatchingCallbacks();
    return true;
}

// Two channels on a device that has them, so that the mono blocks reach both
// speakers; one otherwise.
unsigned int RtAudioOutputBackend::outputChannelsOf(unsigned int deviceId)
{
    try {
        return rtAudio->getDeviceInfo(deviceId).outputChannels >= 2 ? 2 : 1;
    } catch (const RtAudioError&) {
        return 1;
    }
}

void RtAudioOutputBackend::close()
{
    closeStream();
    reopening = false;
}

void RtAudioOutputBackend::closeStream()
{
    if (rtAudio && rtAudio->isStreamOpen()) {
        try {
            rtAudio->closeStream();
        } catch (const RtAudioError&) {
            // The stream is given up either way; nothing is left to undo.
        }
    }
    running = false;
}

size_t RtAudioOutputBackend::write(const double* samples, size_t count)
{
    reopenIfLost();
    if (!running) {
        return 0;
    }
    if (!writerThreadRaised) {
        writerThreadRaised = true;
        ThreadPriority::raiseForSound();
    }
    return ring.write(samples, count, kStallTimeout);
}

size_t RtAudioOutputBackend::queueLimitFor(unsigned int deviceBufferFrames) const
{
    return std::clamp(kQueuedDeviceBuffers * deviceBufferFrames, kMinQueuedFrames, capacityFrames);
}

size_t RtAudioOutputBackend::getFramesNotYetHeard() const
{
    return ring.getBufferedFrames() + static_cast<size_t>(std::max(latencyFrames.load(), 0L));
}

void RtAudioOutputBackend::dropQueued()
{
    ring.dropBehindFade(kFadeFrames);
}

const std::string& RtAudioOutputBackend::getLastError() const
{
    return lastError;
}

int RtAudioOutputBackend::getLastErrorCode() const
{
    return lastErrorCode;
}

bool RtAudioOutputBackend::isRunning() const
{
    return running;
}

bool RtAudioOutputBackend::isReopening() const
{
    return reopening;
}

// Engine main thread. Until the device opens again every write is dropped,
// so the engine's loop idles as it does for a stalled device.
void RtAudioOutputBackend::reopenIfLost()
{
    const auto now = std::chrono::steady_clock::now();
    noticeSilentStream(now);
    if (running && streamLost) {
        LOG_ERROR("The sound device was lost; trying to open it again every second");
        closeStream();
        reopening = true;
        nextReopen = now + kReopenInterval;
        return;
    }
    if (!reopening || now < nextReopen) {
        return;
    }
    if (open()) {
        reopening = false;
        LOG_INFO("The sound device is open again");
    } else {
        nextReopen = now + kReopenInterval;
    }
}

void RtAudioOutputBackend::startWatchingCallbacks()
{
    callbacksSeen = callbacksMade.load(std::memory_order_relaxed);
    lastCallbackSeenAt = std::chrono::steady_clock::now();
}

void RtAudioOutputBackend::noticeSilentStream(std::chrono::steady_clock::time_point now)
{
    if (!running || streamLost) {
        return;
    }
    const std::uint64_t made = callbacksMade.load(std::memory_order_relaxed);
    if (made != callbacksSeen) {
        callbacksSeen = made;
        lastCallbackSeenAt = now;
    } else if (now - lastCallbackSeenAt >= kSilentStreamTimeout) {
        streamLost = true;
    }
}

unsigned int RtAudioOutputBackend::getDeviceChannels() const
{
    return deviceChannels;
}

int RtAudioOutputBackend::audioCallback(void* outputBuffer, void*, unsigned int nFrames, double,
                                        RtAudioStreamStatus status, void* userData)
{
    auto& backend = *static_cast<RtAudioOutputBackend*>(userData);
    backend.callbacksMade.fetch_add(1, std::memory_order_relaxed);
    auto* output = static_cast<float*>(outputBuffer);
    if (backend.streamLost || backend.noticeRunawayPace(nFrames)) {
        // Nothing plays any more: silence at a device's pace until the
        // engine's thread closes the stream.
        std::fill(output, output + static_cast<size_t>(nFrames) * backend.deviceChannels, 0.0f);
        std::this_thread::sleep_for(std::chrono::microseconds(1'000'000LL * nFrames / backend.sampleRate));
        return 0;
    }
    if (status != 0) {
        Common::Console::err("Stream underflow detected!");
    }
    backend.ring.read(output, nFrames, backend.deviceChannels);
    backend.noteStreamLatency();
    return 0;
}

void RtAudioOutputBackend::noteStreamLatency()
{
    if (rtAudio->getCurrentApi() == RtAudio::LINUX_PULSE) {
        latencyFrames.store(serverLatencyFrames, std::memory_order_relaxed);
        return;
    }
    try {
        latencyFrames.store(rtAudio->getStreamLatency(), std::memory_order_relaxed);
    } catch (const RtAudioError&) {
        // Only a closed stream has no latency, and a closed stream calls back no more.
    }
}

bool RtAudioOutputBackend::noticeRunawayPace(unsigned int nFrames)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - paceWindowStart >= kPaceWindow) {
        paceWindowStart = now;
        framesAskedInWindow = 0;
    }
    framesAskedInWindow += nFrames;
    if (framesAskedInWindow > static_cast<size_t>(kRunawaySeconds) * static_cast<size_t>(sampleRate)) {
        streamLost = true;
    }
    return streamLost;
}

bool RtAudioOutputBackend::fail(const std::string& step, int code)
{
    lastErrorCode = code;
    lastError = step + " Error Code: " + std::to_string(code);
    return false;
}

} // namespace Engine::Core
