#include "engine/core/PulseAudioStream.hpp"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>

namespace Engine::Core {

namespace {

constexpr const char* kStreamName = "Playback";
// Longest wait for the server to play out what it holds at a stop.
constexpr pa_usec_t kLongestDrainUsec = 1'000'000;
// How soon a request the fill could not answer is tried again.
constexpr pa_usec_t kRetryUsec = 1'000;
// How often the server is asked where its playing has got to; between two
// reports the client library counts on from the time.
constexpr pa_usec_t kTimingReportUsec = 1'000'000;

pa_sample_spec sampleSpecOf(const PulseAudioStream::Format& format)
{
    return pa_sample_spec{PA_SAMPLE_FLOAT32NE, format.sampleRate, static_cast<uint8_t>(format.channels)};
}

// The server's buffer from a write to its sink; the server chooses the
// rest, and the size of its requests, from it.
pa_buffer_attr bufferAttributesOf(const pa_sample_spec& spec, const PulseAudioStream::Format& format)
{
    constexpr auto kServersChoice = static_cast<uint32_t>(-1);
    pa_buffer_attr buffer{};
    buffer.maxlength = kServersChoice;
    buffer.tlength = static_cast<uint32_t>(pa_frame_size(&spec) * format.bufferFrames);
    buffer.prebuf = kServersChoice;
    buffer.minreq = kServersChoice;
    buffer.fragsize = kServersChoice;
    return buffer;
}

struct DrainWait {
    pa_threaded_mainloop* mainloop;
    bool over = false;
};

void endDrainWait(DrainWait& wait)
{
    wait.over = true;
    pa_threaded_mainloop_signal(wait.mainloop, 0);
}

} // namespace

PulseAudioStream::~PulseAudioStream()
{
    close();
}

bool PulseAudioStream::connect(const char* name)
{
    close();
    failed = false;
    silentPieces = 0;
    mainloop = pa_threaded_mainloop_new();
    context = mainloop == nullptr ? nullptr : pa_context_new(pa_threaded_mainloop_get_api(mainloop), name);
    if (context == nullptr) {
        lastError = "cannot make a client of the sound server";
        close();
        return false;
    }
    pa_context_set_state_callback(context, &PulseAudioStream::onContextState, this);
    pa_threaded_mainloop_lock(mainloop);
    const bool connected = pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0
        && pa_threaded_mainloop_start(mainloop) >= 0 && waitFor([this] {
                               return pa_context_get_state(context) == PA_CONTEXT_READY;
                           });
    if (!connected) {
        noteFailure();
    }
    pa_threaded_mainloop_unlock(mainloop);
    if (!connected) {
        close();
    }
    return connected;
}

bool PulseAudioStream::start(const Format& wanted, Fill fillFunction, void* user)
{
    if (!isConnected() || hasFailed()) {
        return false;
    }
    pa_threaded_mainloop_lock(mainloop);
    endStream();
    format = wanted;
    fill = fillFunction;
    fillUser = user;
    const pa_sample_spec spec = sampleSpecOf(format);
    stream = pa_stream_new(context, kStreamName, &spec, nullptr);
    bool started = false;
    if (stream != nullptr) {
        pa_stream_set_state_callback(stream, &PulseAudioStream::onStreamState, this);
        pa_stream_set_write_callback(stream, &PulseAudioStream::onWritable, this);
        pa_stream_set_underflow_callback(stream, &PulseAudioStream::onUnderflow, this);
        const pa_buffer_attr buffer = bufferAttributesOf(spec, format);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING);
        started = pa_stream_connect_playback(stream, nullptr, &buffer, flags, nullptr, nullptr) >= 0 && waitFor([this] {
                      return pa_stream_get_state(stream) == PA_STREAM_READY;
                  });
    }
    if (started) {
        latencyFrames = format.bufferFrames;
        askForTiming();
    } else {
        noteFailure();
        endStream();
    }
    pa_threaded_mainloop_unlock(mainloop);
    return started;
}

// What the server holds is played before the stream ends, or for as long
// as kLongestDrainUsec when the server does not play it.
void PulseAudioStream::stop()
{
    if (!isPlaying()) {
        return;
    }
    pa_threaded_mainloop_lock(mainloop);
    stopFeeding();
    DrainWait wait{mainloop};
    pa_time_event* deadline = pa_context_rttime_new(
        context, pa_rtclock_now() + kLongestDrainUsec,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* waiting) {
            endDrainWait(*static_cast<DrainWait*>(waiting));
        },
        &wait);
    if (pa_operation* drain = pa_stream_drain(stream, &PulseAudioStream::onDrained, &wait)) {
        waitFor([&wait] {
            return wait.over;
        });
        pa_operation_cancel(drain);
        pa_operation_unref(drain);
    }
    freeTimer(deadline);
    endStream();
    pa_threaded_mainloop_unlock(mainloop);
}

void PulseAudioStream::close()
{
    if (mainloop == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(mainloop);
    endStream();
    if (context != nullptr) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    pa_threaded_mainloop_unlock(mainloop);
    pa_threaded_mainloop_stop(mainloop);
    pa_threaded_mainloop_free(mainloop);
    mainloop = nullptr;
}

// Loop's lock held. The callbacks go first, so that an end of our own is
// not taken for a failure.
void PulseAudioStream::endStream()
{
    if (stream == nullptr) {
        return;
    }
    stopFeeding();
    freeTimer(timing);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

template <typename Ready> bool PulseAudioStream::waitFor(Ready ready)
{
    while (!ready()) {
        if (hasFailed()) {
            return false;
        }
        pa_threaded_mainloop_wait(mainloop);
    }
    return true;
}

void PulseAudioStream::noteFailure()
{
    failed = true;
    if (context != nullptr) {
        lastError = pa_strerror(pa_context_errno(context));
    }
}

void PulseAudioStream::onContextState(pa_context* context, void* self)
{
    auto& pulse = *static_cast<PulseAudioStream*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        pulse.failed = true;
    }
    pa_threaded_mainloop_signal(pulse.mainloop, 0);
}

void PulseAudioStream::onStreamState(pa_stream* stream, void* self)
{
    auto& pulse = *static_cast<PulseAudioStream*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        pulse.failed = true;
    }
    pa_threaded_mainloop_signal(pulse.mainloop, 0);
}

void PulseAudioStream::onDrained(pa_stream*, int, void* waiting)
{
    endDrainWait(*static_cast<DrainWait*>(waiting));
}

void PulseAudioStream::onWritable(pa_stream*, size_t, void* self)
{
    static_cast<PulseAudioStream*>(self)->answerRequest();
}

// A server whose buffer ran dry while a request waited for the fill played
// silence for want of its frames.
void PulseAudioStream::onUnderflow(pa_stream*, void* self)
{
    auto& pulse = *static_cast<PulseAudioStream*>(self);
    if (pulse.shortSince != 0) {
        pulse.silentPieces.fetch_add(1, std::memory_order_relaxed);
    }
}

void PulseAudioStream::onRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    static_cast<PulseAudioStream*>(self)->answerRequest();
}

// A piece the fill has no frames for ends the answer: the rest of what the
// server asked for stays asked for, and is tried again shortly.
void PulseAudioStream::answerRequest()
{
    const size_t frameBytes = format.channels * sizeof(float);
    const size_t askedFor = pa_stream_writable_size(stream);
    if (askedFor == static_cast<size_t>(-1)) {
        return;
    }
    size_t framesLeft = askedFor / frameBytes;
    while (framesLeft > 0) {
        void* data = nullptr;
        size_t pieceBytes = std::min<size_t>(framesLeft, format.pieceFrames) * frameBytes;
        if (pa_stream_begin_write(stream, &data, &pieceBytes) < 0 || data == nullptr || pieceBytes < frameBytes) {
            return;
        }
        const unsigned int given
            = fillPiece(static_cast<float*>(data), static_cast<unsigned int>(pieceBytes / frameBytes));
        if (given == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        pa_stream_write(stream, data, given * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        framesLeft -= given;
    }
    noteLatency();
}

// While the fill has nothing, the request waits, tried again every
// kRetryUsec, for as long as the server can play from its own buffer (half
// of it); then silence keeps the stream playing, since a server whose
// buffer ran dry asks for nothing more, until the fill has frames again.
unsigned int PulseAudioStream::fillPiece(float* output, unsigned int frames)
{
    if (const unsigned int given = fill(output, frames, fillUser); given > 0) {
        shortSince = 0;
        return given;
    }
    const pa_usec_t now = pa_rtclock_now();
    if (shortSince == 0) {
        shortSince = now;
    }
    const pa_usec_t patience = 500'000ULL * format.bufferFrames / format.sampleRate;
    if (now - shortSince < patience) {
        armTimer(retry, now + kRetryUsec, &PulseAudioStream::onRetry);
        return 0;
    }
    std::fill(output, output + static_cast<size_t>(frames) * format.channels, 0.0f);
    silentPieces.fetch_add(1, std::memory_order_relaxed);
    return frames;
}

// Loop's lock held. Nothing more is asked of the fill, and nothing is
// counted against it.
void PulseAudioStream::stopFeeding()
{
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    freeTimer(retry);
    shortSince = 0;
}

// Loop's lock held. A report asked for now, and the next in kTimingReportUsec.
void PulseAudioStream::askForTiming()
{
    if (pa_operation* report = pa_stream_update_timing_info(stream, nullptr, nullptr)) {
        pa_operation_unref(report);
    }
    armTimer(timing, pa_rtclock_now() + kTimingReportUsec, &PulseAudioStream::onTimingDue);
}

void PulseAudioStream::onTimingDue(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    static_cast<PulseAudioStream*>(self)->askForTiming();
}

// What the server holds of what was written, from its last report and the
// time since; kept as it was while the server has not reported yet.
void PulseAudioStream::noteLatency()
{
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &usec, &negative) == 0) {
        latencyFrames = negative != 0 ? 0 : static_cast<long>(usec * format.sampleRate / 1'000'000);
    }
}

// Loop's lock held. A timer fires once, at `when`; arming it again moves it.
void PulseAudioStream::armTimer(pa_time_event*& timer, std::uint64_t when, TimerCallback callback)
{
    if (timer == nullptr) {
        timer = pa_context_rttime_new(context, when, callback, this);
    } else {
        pa_context_rttime_restart(context, timer, when);
    }
}

void PulseAudioStream::freeTimer(pa_time_event*& timer)
{
    if (timer != nullptr) {
        pa_threaded_mainloop_get_api(mainloop)->time_free(timer);
        timer = nullptr;
    }
}

} // namespace Engine::Core
