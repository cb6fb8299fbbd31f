#include "engine/core/RtAudioOutputBackend.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "common/Console.hpp"
#include "common/Logger.hpp"
#include "engine/core/ThreadPriority.hpp"

namespace Engine::Core {

namespace {

constexpr std::array kEveryRoute{RtAudioOutputBackend::Route::Jack, RtAudioOutputBackend::Route::Pulse,
                                 RtAudioOutputBackend::Route::Alsa};
// What a line quotes of a sound library's or server's own text.
constexpr size_t kLongestQuote = 160;

std::string quoted(const std::string& text)
{
    return text.size() <= kLongestQuote ? text : text.substr(0, kLongestQuote) + "...";
}

} // namespace

RtAudioOutputBackend::RtAudioOutputBackend()
    : jack(RtAudio::UNIX_JACK, feed)
    , pulse(feed)
    , alsa(RtAudio::LINUX_ALSA, feed)
{
}

RtAudioOutputBackend::~RtAudioOutputBackend()
{
    close();
}

bool RtAudioOutputBackend::isRunning() const
{
    return state == StreamState::Resting || state == StreamState::Playing || state == StreamState::Lost;
}

bool RtAudioOutputBackend::open()
{
    if (openARoute()) {
        return true;
    }
    // Tried again from the writes, as a lost stream is.
    state = StreamState::Reopening;
    nextReopen = std::chrono::steady_clock::now() + kReopenInterval;
    return false;
}

IDeviceStream& RtAudioOutputBackend::streamOf(Route route)
{
    switch (route) {
    case Route::Jack:
        return jack;
    case Route::Pulse:
        return pulse;
    case Route::Alsa:
        break;
    }
    return alsa;
}

// Each route is asked whether its server answers, then for a stream; one
// that answers and opens none says why and gives way to the next. The sound
// library's threads (its callback's, a PulseAudio client's own) start here
// and take the opener's share of the processor.
bool RtAudioOutputBackend::openARoute()
{
    const ThreadPriority::RaisedWhileStartingThreads raisedForTheStreamsThreads;
    openFailure.clear();
    bool answered = false;
    for (const Route route : kEveryRoute) {
        if (settledRoute && route != *settledRoute) {
            continue;
        }
        IDeviceStream& candidate = streamOf(route);
        const std::string separator = openFailure.empty() ? "" : "; ";
        if (!candidate.answers()) {
            openFailure += separator + candidate.describe() + " does not answer";
            continue;
        }
        answered = true;
        if (openOn(candidate)) {
            settledRoute = route;
            openFailure.clear();
            refusalTold.clear();
            return true;
        }
        openFailure += separator + candidate.describe() + " opens no stream: " + quoted(candidate.getFailure());
        if (route == Route::Jack) {
            tellOfARefusal(candidate);
        }
        candidate.close();
    }
    openFailure = "No sound output opened: " + openFailure;
    return answered ? fail("openStream", RtAudioError::SYSTEM_ERROR) : fail("open", -1);
}

// Said once for as long as the server refuses in the same words.
void RtAudioOutputBackend::tellOfARefusal(const IDeviceStream& refusing)
{
    std::string line = refusing.describe() + " answers but opens no stream (" + quoted(refusing.getFailure())
        + "); trying PulseAudio, then ALSA";
    line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    if (line != refusalTold) {
        Common::Console::err(line);
        refusalTold = line;
    }
}

// The queue is sized for the stream's rate and buffer; a device buffer
// larger than the ring could never be filled.
bool RtAudioOutputBackend::openOn(IDeviceStream& candidate)
{
    if (!candidate.open()) {
        return false;
    }
    const QueueSizing opened(candidate.getSampleRate(), candidate.getServerBufferFrames());
    if (candidate.getBufferFrames() > opened.capacityFrames()
        || !converter.configure(kSampleRate, candidate.getSampleRate(), kLargestBlockFrames)) {
        candidate.close();
        return fail("openStream", RtAudioError::INVALID_PARAMETER);
    }
    sizing = opened;
    stream = &candidate;
    deviceChannels = candidate.getChannels();
    deviceBufferFrames = candidate.getBufferFrames();
    feed.ring.reset(sizing.capacityFrames(), 1);
    feed.ring.setLeastQueued(sizing.leastQueuedFor(deviceBufferFrames));
    feed.ring.setFramesAheadOfAWake(sizing.framesAheadOfAWake());
    startLeadIn.assign(candidate.getStartLeadInFrames(), 0.0);
    if (candidate.stopsWhileResting()) {
        // Started by the first writes once they fill the queue, as after a rest.
        state = StreamState::Resting;
        primeTheStart();
        return true;
    }
    if (!startStream()) {
        closeStream();
        return fail("startStream", RtAudioError::SYSTEM_ERROR);
    }
    return true;
}

void RtAudioOutputBackend::close()
{
    closeStream();
    state = StreamState::Closed;
}

void RtAudioOutputBackend::closeStream()
{
    if (stream != nullptr) {
        stream->close();
    }
    stream = nullptr;
    state = StreamState::Closed;
}

size_t RtAudioOutputBackend::write(const double* samples, size_t count)
{
    const auto started = std::chrono::steady_clock::now();
    reopenIfLost();
    if (state != StreamState::Playing && state != StreamState::Resting) {
        return 0;
    }
    if (!writerThreadRaised) {
        writerThreadRaised = true;
        ThreadPriority::raiseForSound();
    }
    size_t given = 0;
    while (given < count) {
        const size_t piece = std::min(count - given, kLargestBlockFrames);
        const std::span<const double> converted = converter.convert(samples + given, piece);
        const size_t stored = store(converted.data(), converted.size());
        if (stored < converted.size()) {
            given += stored * piece / converted.size();
            break;
        }
        given += piece;
    }
    noticeAStoppedDevice(started, std::chrono::steady_clock::now());
    return given;
}

size_t RtAudioOutputBackend::store(const double* frames, size_t count)
{
    if (count == 0) {
        return 0;
    }
    if (state == StreamState::Resting) {
        return writeWhileResting(frames, count);
    }
    return feed.ring.write(frames, count, kStallTimeout);
}

// Resting, a write never waits: it fills the queue that starts the stream.
void RtAudioOutputBackend::waitUntilWritable(size_t count)
{
    if (state == StreamState::Playing && !stream->hasFailed()) {
        feed.ring.waitUntilWritable(sizing.deviceFramesFor(count), kStallTimeout);
    }
}

// The stream starts again once the queue is full: a server that asks for its
// whole buffer at a start then finds more than one block. The engine renders
// far faster than it plays, so the wait is short.
size_t RtAudioOutputBackend::writeWhileResting(const double* frames, size_t count)
{
    if (feed.ring.getBufferedFrames() == 0) {
        feed.ring.writeWhatFits(startLeadIn.data(), startLeadIn.size());
    }
    const size_t stored = feed.ring.writeWhatFits(frames, count);
    if (stored == count && feed.ring.getBufferedFrames() < feed.ring.getQueueLimit()) {
        return stored;
    }
    startAfterRest();
    return stored + feed.ring.write(frames + stored, count - stored, kStallTimeout);
}

// A PulseAudio server asks for its whole buffer when a stream starts: the
// queue holds it for the start only, so the frames held there are not queued
// twice afterwards.
void RtAudioOutputBackend::primeTheStart()
{
    if (const size_t prime = stream->getStartsPrimeFrames(); prime > 0) {
        feed.ring.primeForStart(prime);
        feed.ring.expectBurst(stream->getExpectedBurstFrames());
    }
}

void RtAudioOutputBackend::startAfterRest()
{
    if (!stream->isOpen() || !startStream()) {
        state = StreamState::Lost;
    }
}

bool RtAudioOutputBackend::startStream()
{
    const ThreadPriority::RaisedWhileStartingThreads raisedForTheStreamsThreads;
    if (!stream->start()) {
        return false;
    }
    state = StreamState::Playing;
    startWatching();
    return true;
}

// The queue (a pause's fade) plays out first; stopping then lets the server
// play what it holds. A stream that must keep playing (JACK) plays silence.
void RtAudioOutputBackend::rest()
{
    if (state != StreamState::Playing || !stream->stopsWhileResting() || stream->hasFailed()) {
        return;
    }
    feed.ring.waitUntilTaken(kStallTimeout);
    stream->stop();
    state = StreamState::Resting;
    primeTheStart();
}

size_t RtAudioOutputBackend::getFramesNotYetHeard() const
{
    const long device = stream != nullptr ? std::max(stream->getLatencyFrames(), 0L) : 0L;
    const double deviceFrames
        = static_cast<double>(feed.ring.getBufferedFrames()) + static_cast<double>(device) + converter.getDelayFrames();
    return sizing.engineFramesFor(deviceFrames);
}

// What the converter holds comes after the fade: it is dropped with the rest.
void RtAudioOutputBackend::dropQueued()
{
    feed.ring.dropBehindFade(sizing.fadeFrames());
    converter.clear();
}

std::uint64_t RtAudioOutputBackend::getSilencesFromTheQueue() const
{
    return stream != nullptr ? stream->getSilencesFromTheQueue(feed.ring) : feed.ring.getShortReads();
}

// Engine main thread. Until the device opens again every write is dropped,
// so the engine's loop idles as it does for a stalled device.
void RtAudioOutputBackend::reopenIfLost()
{
    const auto now = std::chrono::steady_clock::now();
    noticeSilentStream(now);
    if ((state == StreamState::Playing || state == StreamState::Resting) && stream->hasFailed()) {
        state = StreamState::Lost;
    }
    if (state == StreamState::Lost) {
        LOG_ERROR("The sound device was lost; trying to open it again every second");
        closeStream();
        state = StreamState::Reopening;
        nextReopen = now + kReopenInterval;
        return;
    }
    if (state != StreamState::Reopening || now < nextReopen) {
        return;
    }
    if (open()) {
        LOG_INFO("The sound device is open again");
    }
}

void RtAudioOutputBackend::startWatching()
{
    const auto now = std::chrono::steady_clock::now();
    callsSeen = feed.callsMade.load(std::memory_order_relaxed);
    lastCallSeenAt = now;
    framesTakenAtStart = feed.ring.getFramesTaken();
    framesTakenSeen = framesTakenAtStart;
    lastTakeSeenAt = now;
    lastWriteSeenAt = now;
}

// A resting stream is called no more, by design.
void RtAudioOutputBackend::noticeSilentStream(std::chrono::steady_clock::time_point now)
{
    if (state != StreamState::Playing) {
        return;
    }
    const std::uint64_t made = feed.callsMade.load(std::memory_order_relaxed);
    if (made != callsSeen) {
        callsSeen = made;
        lastCallSeenAt = now;
    } else if (now - lastCallSeenAt >= kSilentStreamTimeout) {
        state = StreamState::Lost;
    }
}

// Only a device that has taken frames since its start stops: a start, a
// resume or a server that comes late takes its time to ask for the first.
// A device is watched only while the writer writes: one that took nothing
// while the writer was away (a pause, under JACK) had nothing to take.
void RtAudioOutputBackend::noticeAStoppedDevice(std::chrono::steady_clock::time_point writeStarted,
                                                std::chrono::steady_clock::time_point now)
{
    if (state != StreamState::Playing) {
        return;
    }
    const auto patience = stopNoticePatience();
    const bool writerWasAway = writeStarted - lastWriteSeenAt > patience;
    lastWriteSeenAt = now;
    const std::uint64_t taken = feed.ring.getFramesTaken();
    if (taken != framesTakenSeen || writerWasAway) {
        if (stopTold && taken != framesTakenSeen) {
            Common::Console::err(kResumedLine);
            stopTold = false;
        }
        framesTakenSeen = taken;
        lastTakeSeenAt = now;
        return;
    }
    if (!stopTold && taken > framesTakenAtStart && now - lastTakeSeenAt > patience) {
        LOG_ERROR("%s", kStoppedLine);
        stopTold = true;
    }
}

// The device's own buffer (what it holds besides the ring) and a second.
std::chrono::steady_clock::duration RtAudioOutputBackend::stopNoticePatience() const
{
    const long heldByTheDevice = std::max(stream->getLatencyFrames(), stream->getServerBufferFrames());
    const auto deviceBuffer = std::chrono::microseconds(
        1'000'000LL * (deviceBufferFrames + static_cast<std::uint64_t>(std::max(heldByTheDevice, 0L)))
        / sizing.getDeviceRate());
    return deviceBuffer + kStopNoticeBeyondTheBuffer;
}

bool RtAudioOutputBackend::fail(const std::string& step, int code)
{
    lastErrorCode = code;
    lastError = step + " Error Code: " + std::to_string(code);
    return false;
}

} // namespace Engine::Core
