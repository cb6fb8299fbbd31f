#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <rtaudio/RtAudio.h>

#include "engine/core/AudioRingBuffer.hpp"
#include "engine/core/IAudioOutputBackend.hpp"
#include "engine/core/PulseAudioStream.hpp"

namespace Engine::Core {

// The default sound output device through RtAudio (a PulseAudio server
// through its client library itself, see below): 32-bit float at 44,100 Hz
// in 512-frame device buffers, fed from a mono ring of 8192 frames (about
// 186 ms, sixteen engine blocks), or of twice the PulseAudio server's buffer
// and a device buffer when that is more. Under PulseAudio a device buffer is
// what the server asks for in one request when that is less (a quarter of
// its buffer: 441 frames at 40 ms), so that each request is answered by one
// callback and one transfer, where 512 frames took two of each for most
// requests. A device of two or more channels is opened with two, each
// playing the same mono signal. write() runs on the engine's main thread;
// audioCallback on RtAudio's audio thread.
//
// A sound library's stream whose server went away may keep calling back as
// fast as it can, every write to the dead connection failing at once. The
// callback notices that pace (more than kRunawaySeconds of frames asked for
// within a quarter of a second; a server fills its own buffer of up to two
// seconds at start) and plays silence at a device's pace from then on; under
// PulseAudio the failed connection says the same. The next write() reports
// the loss once, closes the stream and then tries to open the default device
// again about once a second, quietly, until it opens. A device that does not
// open at all is tried again in the same way from the writes, so that a sound
// server that comes after the program is found.
//
// The engine is kept close to what is heard: the writer waits while the ring
// holds what the device takes in one burst plus one device buffer (at least
// two device buffers, at least kMinQueuedFrames; AudioRingBuffer learns the
// bursts; under PulseAudio the burst expected until then is what the sink
// takes at one go, one request at 40 ms) and one block more, which the
// engine renders at the same wake as the block before it (half the wake-ups),
// and a pause drops the queue behind a fade of kFadeFrames. What the device
// holds besides comes from RtAudio's stream latency under ALSA and JACK, and
// from the server's timing reports under PulseAudio, whose buffer the
// process sets itself through PULSE_LATENCY_MSEC, unless the user has. The
// writer's thread and the stream's thread get a larger share of the
// processor where the system allows it (ThreadPriority).
//
// Under PulseAudio the sound library would answer each request of the
// server with a write from a thread of its own, handed over to the client
// library's thread, and a timing report asked for every write: five thread
// switches a request, every 10 ms at 40 ms. The stream is PulseAudioStream
// instead, which answers each request from the ring on the client library's
// thread; a request that finds the ring short takes what it holds, and the
// rest waits for the engine while the server plays from its own buffer,
// rather than being answered with silence at once. The sound library still
// chooses the API (JACK first).
//
// While nothing is heard (rest()), the stream is stopped once its fade has
// played (and under PulseAudio ended, since a stopped stream still keeps the
// server's sink awake; the connection stays), and the writes that follow fill
// the queue before it starts (or opens) again, so that a server that asks for
// its whole buffer at a start finds it there.
// A stream opened rests in the same way until the first writes fill it.
// Under JACK the client stays active and plays silence: stopping it would
// deactivate it and drop the connections of its ports, which a JACK user
// makes by hand, and JACK calls every client each period whatever it plays.
//
// A stream that its server closed (a JACK server that went away, where the
// library closes the client itself) does not call back at all. The callback
// counts its calls; a write() that finds the count unchanged for
// kSilentStreamTimeout takes the stream for lost in the same way.
class RtAudioOutputBackend : public IAudioOutputBackend {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr unsigned int kDeviceBufferFrames = 512;
    // Under PulseAudio the device buffer is the server's request when that
    // is less, and no shorter than kShortestDeviceBufferFrames; a request is
    // at most kLongestServerRequestMilliseconds.
    static constexpr long kShortestDeviceBufferFrames = 128;
    static constexpr long kLongestServerRequestMilliseconds = 20;
    static constexpr std::chrono::milliseconds kStallTimeout{1000};
    static constexpr const char* kStreamName = "Quorvane";
    static constexpr std::chrono::milliseconds kPaceWindow{250};
    static constexpr int kRunawaySeconds = 4;
    static constexpr std::chrono::milliseconds kReopenInterval{1000};
    static constexpr size_t kQueuedDeviceBuffers = 2;
    static constexpr size_t kMinQueuedFrames = 1024;
    // The engine's block: woken with room for two, the engine renders two
    // blocks at each wake instead of one, which halves its wake-ups for half
    // a block more queued on average.
    static constexpr size_t kFramesAheadOfAWake = 512;
    static constexpr size_t kFadeFrames = 220; // 5 ms
    static constexpr int kServerLatencyMilliseconds = 40;
    // Longer than the ring's stall timeout: a device that only stalls for a
    // moment is not reopened.
    static constexpr std::chrono::milliseconds kSilentStreamTimeout{2000};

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
    bool isResting() const;
    // Calls of the callback so far; any thread.
    std::uint64_t getCallbacksMade() const { return callbacksMade.load(std::memory_order_relaxed); }
    // The most the writer keeps queued for a device that asks for
    // `deviceBufferFrames` at a time.
    size_t queueLimitFor(unsigned int deviceBufferFrames) const;
    // The frames a PulseAudio server with a buffer of `latencyFrames` asks
    // for in one request, and takes at once when its sink plays.
    static size_t serverRequestFramesFor(long latencyFrames);
    static size_t serverBurstFramesFor(long latencyFrames);
    // What a PulseAudio server plays of its sink's buffer before a new
    // stream's frames: it mixes them into what the sink had rendered
    // already, so that much of silence leads each start.
    static size_t startLeadInFramesFor(long latencyFrames);
    // What the ring learns of a burst: the device buffers after its first.
    static size_t burstBeyondFirstBuffer(size_t burstFrames, size_t bufferFrames);
    // The device buffer of the stream opened last.
    unsigned int getDeviceBufferFrames() const { return deviceBufferFrames; }

    // The failed step of open() and its code, such as "openStream Error Code: 3".
    const std::string& getLastError() const;
    int getLastErrorCode() const;
    bool isRunning() const;
    // True from a lost stream's first notice until the device opens again.
    bool isReopening() const;
    // Channels of the stream opened last: 1 or 2.
    unsigned int getDeviceChannels() const;
    // The ring between the writer and the callback.
    const AudioRingBuffer& getRing() const { return ring; }
    // Silences the device played because the ring was short: the ring's
    // short reads, or under PulseAudio (where a short ring waits for the
    // engine while the server plays on) the stream's silences.
    std::uint64_t getSilencesFromTheQueue() const
    {
        return throughPulse ? pulse.getSilentPieces() : ring.getShortReads();
    }

    static int audioCallback(void* outputBuffer, void* inputBuffer, unsigned int nFrames, double streamTime,
                             RtAudioStreamStatus status, void* userData);
    // PulseAudioStream's fill: what the ring holds of the frames asked for.
    static unsigned int fillFromRing(float* output, unsigned int nFrames, void* userData);

private:
    bool fail(const std::string& step, int code);
    bool openDevice();
    bool openStream();
    bool openLibraryStream(unsigned int& bufferFrames);
    unsigned int requestedBufferFrames() const;
    void startStream();
    void startPulseStream();
    void stopStream();
    bool streamIsOpen() const;
    bool findOutputDevices();
    size_t writeWhileResting(const double* samples, size_t count);
    void startAfterRest();
    void primeTheStart();
    unsigned int outputChannelsOf(unsigned int deviceId);
    void closeStream();
    void reopenIfLost();
    // Audio thread: true once the device asks for frames far faster than it plays them.
    bool noticeRunawayPace(unsigned int nFrames);
    // Audio thread: what the sound library says of the stream's latency now.
    void noteStreamLatency();
    // Engine thread: marks the stream lost once the callback has not run for
    // kSilentStreamTimeout.
    void noticeSilentStream(std::chrono::steady_clock::time_point now);
    void startWatchingCallbacks();

    std::unique_ptr<RtAudio> rtAudio;
    int sampleRate;
    unsigned int deviceChannels;
    unsigned int deviceBufferFrames = kDeviceBufferFrames;
    size_t capacityFrames;
    AudioRingBuffer ring;
    // Under PulseAudio, the stream in place of the sound library's; it reads
    // the ring, so it goes first.
    PulseAudioStream pulse;
    bool throughPulse = false;
    std::string lastError;
    int lastErrorCode;
    bool running;
    std::atomic<bool> streamLost{false};
    bool reopening = false;
    bool resting = false;
    // Set once a stream has opened under the library's API.
    bool apiSettled = false;
    // Whether rest() stops the stream: everywhere but under JACK.
    bool stopsWhileResting = true;
    std::chrono::steady_clock::time_point nextReopen;
    // Counted by the audio thread, read by the engine's.
    std::atomic<std::uint64_t> callbacksMade{0};
    std::uint64_t callbacksSeen = 0;
    std::chrono::steady_clock::time_point lastCallbackSeenAt;
    // Audio thread only.
    std::chrono::steady_clock::time_point paceWindowStart;
    size_t framesAskedInWindow = 0;
    std::atomic<long> latencyFrames{0};
    // The PulseAudio server's buffer, which RtAudio does not report.
    long serverLatencyFrames = 0;
    std::vector<double> startLeadIn;
    // The writer's thread gets a larger share of the processor, as the
    // stream's threads do from the start.
    bool writerThreadRaised = false;
};

} // namespace Engine::Core
