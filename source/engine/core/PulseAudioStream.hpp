#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct pa_context;
struct pa_mainloop_api;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;
struct timeval;

namespace Engine::Core {

// A playback stream of 32-bit float frames on a PulseAudio server, through
// the client library's asynchronous API. The server's requests are answered
// on the client library's own thread as they arrive, in pieces of at most
// `pieceFrames` from the fill function, so that no thread of ours wakes for
// them. What the fill has no frames for is tried again every millisecond
// while the server plays from its own buffer (for half of it); silence
// answers it only then. Timing is reported once a second, not at every
// write. The connection lives from connect() to close(); streams come and go
// on it with start() and stop(), so that a stopped one leaves the server
// nothing to play. A server that goes away fails the connection: hasFailed()
// says so from then on.
class PulseAudioStream {
public:
    // Fills up to `frames` frames at `output` and returns how many: what it
    // has not given is asked for again shortly, while the server plays what
    // it holds. Called on the client library's thread.
    using Fill = unsigned int (*)(float* output, unsigned int frames, void* user);

    struct Format {
        unsigned int channels = 2;
        unsigned int sampleRate = 44100;
        // What the server is asked to hold, from a write to its sink.
        unsigned int bufferFrames = 0;
        unsigned int pieceFrames = 512;
    };

    PulseAudioStream() = default;
    ~PulseAudioStream();
    PulseAudioStream(const PulseAudioStream&) = delete;
    PulseAudioStream& operator=(const PulseAudioStream&) = delete;

    // Connects to the server that PULSE_SERVER names, else the default one,
    // as the application `name`; false when none answers.
    bool connect(const char* name);
    // Opens a stream that plays from the server's first request on; false
    // when the server refuses it.
    bool start(const Format& format, Fill fill, void* user);
    // Lets the server play what it holds, then ends the stream.
    void stop();
    // Ends the stream and the connection.
    void close();

    bool isConnected() const { return mainloop != nullptr; }
    bool isPlaying() const { return stream != nullptr; }
    // True once the connection or the stream failed (the server went away);
    // any thread.
    bool hasFailed() const { return failed.load(std::memory_order_relaxed); }
    // Frames written and not heard yet: what the server holds, its sink's
    // included (the buffer asked for until the server reports). Any thread.
    long getLatencyFrames() const { return latencyFrames.load(std::memory_order_relaxed); }
    // Silences the fill caused since the connection: pieces answered with
    // silence, the fill having had nothing for longer than the server could
    // wait, and the server's buffer running dry while a request waited for
    // the fill. Any thread.
    std::uint64_t getSilentPieces() const { return silentPieces.load(std::memory_order_relaxed); }
    // The server's text for the last failure.
    const std::string& getLastError() const { return lastError; }

private:
    using TimerCallback = void (*)(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);

    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onWritable(pa_stream* stream, size_t bytes, void* self);
    static void onDrained(pa_stream* stream, int success, void* self);
    static void onUnderflow(pa_stream* stream, void* self);
    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);
    // Client library's thread: writes what the fill gives, piece by piece,
    // for all the server asks for.
    void answerRequest();
    unsigned int fillPiece(float* output, unsigned int frames);
    void armTimer(pa_time_event*& timer, std::uint64_t when, TimerCallback callback);
    void freeTimer(pa_time_event*& timer);
    void stopFeeding();
    void askForTiming();
    static void onTimingDue(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);
    void noteLatency();
    // Waits, holding the loop's lock, until `ready` or a failure; false on a failure.
    template <typename Ready> bool waitFor(Ready ready);
    void noteFailure();
    void endStream();

    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    Format format;
    Fill fill = nullptr;
    void* fillUser = nullptr;
    pa_time_event* retry = nullptr;
    pa_time_event* timing = nullptr;
    std::atomic<long> latencyFrames{0};
    std::atomic<std::uint64_t> silentPieces{0};
    // When the fill first had nothing for the request waiting (0: it had).
    std::uint64_t shortSince = 0;
    std::atomic<bool> failed{false};
    std::string lastError;
};

} // namespace Engine::Core
