#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/IAudioOutputBackend.hpp"
#include "engine/core/IDeviceStream.hpp"
#include "engine/core/LibraryDeviceStream.hpp"
#include "engine/core/PulseDeviceStream.hpp"
#include "engine/core/QueueSizing.hpp"
#include "engine/core/RateConverter.hpp"

namespace Engine::Core {

// The default sound output: the first of a JACK server, a PulseAudio server
// and ALSA on which a stream opens (IDeviceStream), fed from a mono ring sized
// by QueueSizing. The engine's 44,100 Hz blocks are converted to the device's
// rate (RateConverter) before the ring, so that pitch and tempo hold at any
// rate. A lost stream is closed and its route opened again about once a
// second; a device that never opened is looked for on every route in the
// same way, so that a server that comes later is found. While nothing is
// heard the stream rests (stopped once its fade has played), and the first
// writes after fill the queue before it starts. The life cycle is
// StreamState; docs/output-backend.md tells the design and its measures.
class RtAudioOutputBackend : public IAudioOutputBackend {
public:
    enum class StreamState {
        Closed, // never opened, or closed
        Resting, // open, stopped; the next writes fill the queue and start it
        Playing, // started, taking frames
        Lost, // its server went away; the next write closes it
        Reopening, // no stream; tried again every kReopenInterval
    };
    // In the order tried.
    enum class Route { Jack, Pulse, Alsa };

    static constexpr int kSampleRate = 44100;
    static constexpr unsigned int kDeviceBufferFrames = LibraryDeviceStream::kDeviceBufferFrames;
    static constexpr int kServerLatencyMilliseconds = PulseDeviceStream::kServerLatencyMilliseconds;
    static constexpr size_t kFramesAheadOfAWake = QueueSizing::kFramesAheadOfAWake;
    // Blocks are converted in pieces of at most this many frames.
    static constexpr size_t kLargestBlockFrames = 4096;
    static constexpr std::chrono::milliseconds kStallTimeout{1000};
    static constexpr std::chrono::milliseconds kReopenInterval{1000};
    // A device that takes nothing for its own buffer and this long besides
    // has stopped, and is said to.
    static constexpr std::chrono::milliseconds kStopNoticeBeyondTheBuffer{1000};
    // A stream not called for this long is taken for lost; longer than a
    // server that only stalls for a few seconds.
    static constexpr std::chrono::milliseconds kSilentStreamTimeout{5000};
    static constexpr const char* kStoppedLine
        = "The sound device stopped taking frames; audio blocks are dropped until it resumes";
    static constexpr const char* kResumedLine = "The sound device takes frames again";

    RtAudioOutputBackend();
    ~RtAudioOutputBackend() override;

    RtAudioOutputBackend(const RtAudioOutputBackend&) = delete;
    RtAudioOutputBackend& operator=(const RtAudioOutputBackend&) = delete;

    bool open() override;
    void close() override;
    size_t write(const double* samples, size_t count) override;
    void waitUntilWritable(size_t count) override;
    size_t getFramesNotYetHeard() const override;
    void dropQueued() override;
    void rest() override;
    std::string describeOpenFailure() const override { return openFailure; }

    StreamState getState() const { return state; }
    bool isRunning() const;
    bool isResting() const { return state == StreamState::Resting; }
    // True from a lost stream's first notice until the device opens again.
    bool isReopening() const { return state == StreamState::Reopening; }
    // The route of the stream opened last.
    std::optional<Route> getRoute() const { return settledRoute; }
    unsigned int getDeviceRate() const { return sizing.getDeviceRate(); }
    unsigned int getDeviceBufferFrames() const { return deviceBufferFrames; }
    // Channels of the stream opened last: 1 or 2.
    unsigned int getDeviceChannels() const { return deviceChannels; }
    const QueueSizing& getSizing() const { return sizing; }
    // The least queue for a device buffer of `bufferFrames` at the rate of
    // the stream opened last.
    size_t queueLimitFor(unsigned int bufferFrames) const { return sizing.leastQueuedFor(bufferFrames); }
    const AudioRingBuffer& getRing() const { return feed.ring; }
    // Calls for frames so far; any thread.
    std::uint64_t getCallbacksMade() const { return feed.callsMade.load(std::memory_order_relaxed); }
    // Silences the device played because the ring was short.
    std::uint64_t getSilencesFromTheQueue() const;
    // The failed step of open() and its code, such as "openStream Error Code: 3".
    const std::string& getLastError() const { return lastError; }
    int getLastErrorCode() const { return lastErrorCode; }

private:
    IDeviceStream& streamOf(Route route);
    bool openARoute();
    bool openOn(IDeviceStream& candidate);
    void tellOfARefusal(const IDeviceStream& refusing);
    bool fail(const std::string& step, int code);
    size_t store(const double* frames, size_t count);
    size_t writeWhileResting(const double* frames, size_t count);
    void startAfterRest();
    bool startStream();
    // A server that asks for its whole buffer at a start finds it queued, and
    // the bursts it takes afterwards are expected until the ring learns them.
    void primeTheStart();
    void closeStream();
    void reopenIfLost();
    // Engine thread: marks the stream lost once it has not been called for
    // kSilentStreamTimeout.
    void noticeSilentStream(std::chrono::steady_clock::time_point now);
    // Engine thread, after a write that began at `writeStarted`: says once
    // that a playing device stopped taking frames, and once that it takes
    // them again.
    void noticeAStoppedDevice(std::chrono::steady_clock::time_point writeStarted,
                              std::chrono::steady_clock::time_point now);
    std::chrono::steady_clock::duration stopNoticePatience() const;
    void startWatching();

    // The streams read the feed, so it goes first.
    DeviceFeed feed;
    LibraryDeviceStream jack;
    PulseDeviceStream pulse;
    LibraryDeviceStream alsa;
    IDeviceStream* stream = nullptr;
    StreamState state = StreamState::Closed;
    // Once a stream has opened on a route, a lost one is looked for there.
    std::optional<Route> settledRoute;
    QueueSizing sizing;
    RateConverter converter;
    unsigned int deviceChannels = 1;
    unsigned int deviceBufferFrames = kDeviceBufferFrames;
    std::string lastError;
    int lastErrorCode = 0;
    std::string openFailure;
    std::string refusalTold;
    std::chrono::steady_clock::time_point nextReopen;
    // Silence that leads the first frames of a start, where the stream asks for it.
    std::vector<double> startLeadIn;
    std::uint64_t callsSeen = 0;
    std::chrono::steady_clock::time_point lastCallSeenAt;
    std::uint64_t framesTakenAtStart = 0;
    std::uint64_t framesTakenSeen = 0;
    std::chrono::steady_clock::time_point lastTakeSeenAt;
    std::chrono::steady_clock::time_point lastWriteSeenAt;
    bool stopTold = false;
    // The writer's thread gets a larger share of the processor once, as the
    // stream's threads do from their start.
    bool writerThreadRaised = false;
};

} // namespace Engine::Core
