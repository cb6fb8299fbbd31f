#include "engine/core/RtAudioOutputBackend.hpp"

#include <iostream>

namespace Engine::Core {

RtAudioOutputBackend::RtAudioOutputBackend()
    : rtAudio(std::make_unique<RtAudio>())
    , sampleRate(44100)
    , deviceChannels(1)
    , capacityFrames(8192)
    , lastErrorCode(0)
    , running(false)
{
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
    try {
        rtAudio->startStream();
    } catch (const RtAudioError& error) {
        return fail("startStream", error.getType());
    }
    running = true;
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
    if (!running) {
        return 0;
    }
    return ring.write(samples, count, kStallTimeout);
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

unsigned int RtAudioOutputBackend::getDeviceChannels() const
{
    return deviceChannels;
}

int RtAudioOutputBackend::audioCallback(void* outputBuffer, void*, unsigned int nFrames, double,
                                        RtAudioStreamStatus status, void* userData)
{
    auto& backend = *static_cast<RtAudioOutputBackend*>(userData);
    if (status != 0) {
        std::cerr << "Stream underflow detected!" << std::endl;
    }
    backend.ring.read(static_cast<float*>(outputBuffer), nFrames, backend.deviceChannels);
    return 0;
}

bool RtAudioOutputBackend::fail(const std::string& step, int code)
{
    lastErrorCode = code;
    lastError = step + " Error Code: " + std::to_string(code);
    return false;
}

} // namespace Engine::Core
