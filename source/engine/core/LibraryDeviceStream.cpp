#include "engine/core/LibraryDeviceStream.hpp"

#include <alsa/error.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "common/Console.hpp"

namespace Engine::Core {

namespace {

constexpr unsigned int kEngineRate = 44100;

// alsa-lib's own lines, printed for every try at a card that is not there
// (each second while no server answers): what fails comes back through the
// sound library's error instead.
void ignoreAlsaLibLine(const char*, int, const char*, int, const char*, ...) {}

std::string jackServerName()
{
    const char* named = std::getenv("JACK_DEFAULT_SERVER");
    return named != nullptr && *named != '\0' ? named : "default";
}

} // namespace

LibraryDeviceStream::LibraryDeviceStream(RtAudio::Api libraryApi, DeviceFeed& playedFrom)
    : api(libraryApi)
    , feed(playedFrom)
{
    if (api == RtAudio::LINUX_ALSA) {
        snd_lib_error_set_handler(&ignoreAlsaLibLine);
    }
}

LibraryDeviceStream::~LibraryDeviceStream()
{
    close();
}

// The library asks its server (or the system's cards) afresh each time it
// is made; its own lines are not used, since a lost stream would print one
// for every failed buffer.
bool LibraryDeviceStream::answers()
{
    close();
    try {
        rtAudio = std::make_unique<RtAudio>(api);
        rtAudio->showWarnings(false);
        if (rtAudio->getCurrentApi() == api && rtAudio->getDeviceCount() > 0) {
            return true;
        }
    } catch (const RtAudioError& error) {
        failure = error.getMessage();
    }
    rtAudio.reset();
    return false;
}

unsigned int LibraryDeviceStream::rateFor(const RtAudio::DeviceInfo& device)
{
    const auto& rates = device.sampleRates;
    if (rates.empty() || std::find(rates.begin(), rates.end(), kEngineRate) != rates.end()) {
        return kEngineRate;
    }
    return device.preferredSampleRate != 0 ? device.preferredSampleRate : rates.back();
}

bool LibraryDeviceStream::open()
{
    if (!rtAudio && !answers()) {
        return fail("no device");
    }
    lost = false;
    framesAskedInWindow = 0;
    paceWindowStart = {};
    RtAudio::StreamParameters output;
    RtAudio::StreamOptions options;
    // The name a sound server shows for the stream (a JACK client).
    options.streamName = kStreamName;
    try {
        output.deviceId = rtAudio->getDefaultOutputDevice();
        const RtAudio::DeviceInfo device = rtAudio->getDeviceInfo(output.deviceId);
        output.nChannels = device.outputChannels >= 2 ? 2 : 1;
        output.firstChannel = 0;
        channels = output.nChannels;
        sampleRate = rateFor(device);
        bufferFrames = kDeviceBufferFrames;
        rtAudio->openStream(&output, nullptr, RTAUDIO_FLOAT32, sampleRate, &bufferFrames,
                            &LibraryDeviceStream::audioCallback, this, &options);
    } catch (const RtAudioError& error) {
        return fail(error.getMessage());
    }
    opened = true;
    return true;
}

bool LibraryDeviceStream::start()
{
    try {
        rtAudio->startStream();
    } catch (const RtAudioError& error) {
        return fail(error.getMessage());
    }
    return true;
}

void LibraryDeviceStream::stop()
{
    try {
        rtAudio->stopStream();
    } catch (const RtAudioError&) {
        // A server gone meanwhile: the stream is stopped all the same, and
        // is found lost.
    }
}

void LibraryDeviceStream::close()
{
    if (rtAudio && rtAudio->isStreamOpen()) {
        try {
            rtAudio->closeStream();
        } catch (const RtAudioError&) {
            // The stream is given up either way; nothing is left to undo.
        }
    }
    rtAudio.reset();
    opened = false;
}

bool LibraryDeviceStream::isOpen() const
{
    return rtAudio && rtAudio->isStreamOpen();
}

// A JACK server that shuts its client down has the library close the stream.
bool LibraryDeviceStream::hasFailed() const
{
    return lost.load(std::memory_order_relaxed) || (opened && !isOpen());
}

std::string LibraryDeviceStream::describe() const
{
    if (api == RtAudio::UNIX_JACK) {
        return "the JACK server \"" + jackServerName() + "\"";
    }
    return "ALSA";
}

bool LibraryDeviceStream::fail(const std::string& what)
{
    failure = what;
    return false;
}

int LibraryDeviceStream::audioCallback(void* outputBuffer, void*, unsigned int nFrames, double,
                                       RtAudioStreamStatus status, void* userData)
{
    auto& stream = *static_cast<LibraryDeviceStream*>(userData);
    auto* output = static_cast<float*>(outputBuffer);
    if (stream.lost || stream.noticeRunawayPace(nFrames)) {
        // Nothing plays any more: silence at a device's pace until the
        // engine's thread closes the stream.
        std::fill(output, output + static_cast<size_t>(nFrames) * stream.channels, 0.0f);
        std::this_thread::sleep_for(std::chrono::microseconds(1'000'000LL * nFrames / stream.sampleRate));
        return 0;
    }
    stream.feed.callsMade.fetch_add(1, std::memory_order_relaxed);
    if (status != 0) {
        Common::Console::err("Stream underflow detected!");
    }
    stream.feed.ring.read(output, nFrames, stream.channels);
    stream.noteStreamLatency();
    return 0;
}

void LibraryDeviceStream::noteStreamLatency()
{
    if (!rtAudio) {
        return;
    }
    try {
        latencyFrames.store(rtAudio->getStreamLatency(), std::memory_order_relaxed);
    } catch (const RtAudioError&) {
        // Only a closed stream has no latency, and a closed stream calls back no more.
    }
}

bool LibraryDeviceStream::noticeRunawayPace(unsigned int nFrames)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - paceWindowStart >= kPaceWindow) {
        paceWindowStart = now;
        framesAskedInWindow = 0;
    }
    framesAskedInWindow += nFrames;
    if (framesAskedInWindow > static_cast<size_t>(kRunawaySeconds) * sampleRate) {
        lost = true;
    }
    return lost;
}

} // namespace Engine::Core
