#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <rtaudio/RtAudio.h>

#include "engine/core/IDeviceStream.hpp"

namespace Engine::Core {

// The default output device of one of the sound library's APIs (JACK or
// ALSA): 32-bit float, two channels where the device has them (each playing
// the mono ring), 512-frame buffers, at 44,100 Hz where the device takes it
// and at its own rate otherwise (a JACK server runs at one rate only). The
// callback takes whole device buffers from the ring, or plays silence.
//
// A stream whose server went away may keep calling back as fast as it can,
// every write to the dead connection failing at once: more than
// kRunawaySeconds of frames asked for within kPaceWindow (a server fills its
// own buffer of up to two seconds at start) mark the stream lost, and it plays
// silence at a device's pace until it is closed. A JACK server that shuts the
// client down closes the stream: that is a loss too.
class LibraryDeviceStream : public IDeviceStream {
public:
    static constexpr unsigned int kDeviceBufferFrames = 512;
    static constexpr std::chrono::milliseconds kPaceWindow{250};
    static constexpr int kRunawaySeconds = 4;
    static constexpr const char* kStreamName = "Quorvane";

    LibraryDeviceStream(RtAudio::Api api, DeviceFeed& feed);
    ~LibraryDeviceStream() override;

    bool answers() override;
    bool open() override;
    bool start() override;
    void stop() override;
    void close() override;
    bool isOpen() const override;
    bool hasFailed() const override;
    unsigned int getSampleRate() const override { return sampleRate; }
    unsigned int getChannels() const override { return channels; }
    unsigned int getBufferFrames() const override { return bufferFrames; }
    long getLatencyFrames() const override { return latencyFrames.load(std::memory_order_relaxed); }
    bool stopsWhileResting() const override { return api != RtAudio::UNIX_JACK; }
    std::string describe() const override;
    const std::string& getFailure() const override { return failure; }

    // The sound library's callback; `userData` is the stream.
    static int audioCallback(void* outputBuffer, void* inputBuffer, unsigned int nFrames, double streamTime,
                             RtAudioStreamStatus status, void* userData);

private:
    bool fail(const std::string& what);
    // 44,100 Hz where the device takes it, else its own preferred rate.
    static unsigned int rateFor(const RtAudio::DeviceInfo& device);
    // Audio thread: true once the device asks for frames far faster than it plays them.
    bool noticeRunawayPace(unsigned int nFrames);
    void noteStreamLatency();

    RtAudio::Api api;
    std::unique_ptr<RtAudio> rtAudio;
    DeviceFeed& feed;
    bool opened = false;
    unsigned int sampleRate = 44100;
    unsigned int channels = 1;
    unsigned int bufferFrames = kDeviceBufferFrames;
    std::string failure;
    std::atomic<bool> lost{false};
    std::atomic<long> latencyFrames{0};
    // Audio thread only.
    std::chrono::steady_clock::time_point paceWindowStart;
    size_t framesAskedInWindow = 0;
};

} // namespace Engine::Core
