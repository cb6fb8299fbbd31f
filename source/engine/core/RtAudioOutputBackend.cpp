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
constexpr long kLongestServerRequestFrames
    = RtAudioOutputBackend::kLongestServerRequestMilliseconds * RtAudioOutputBackend::kSampleRate / 1000;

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
    , sampleRate(kSampleRate)
    , deviceChannels(1)
    , capacityFrames(8192)
    , lastErrorCode(0)
    , running(false)
{
    // The library's own lines are not used; a lost stream would print one for
    // every failed buffer.
    rtAudio->showWarnings(false);
    serverLatencyFrames = askForServerLatencyFrames(sampleRate);
    // A server asks for its whole buffer at a start, and may ask for most of
    // it at once later: the ring holds that and a burst besides.
    capacityFrames = std::max(capacityFrames, 2 * static_cast<size_t>(serverLatencyFrames) + kDeviceBufferFrames);
    startLeadIn.assign(startLeadInFramesFor(serverLatencyFrames), 0.0);
}

RtAudioOutputBackend::~RtAudioOutputBackend()
{
    close();
}

bool RtAudioOutputBackend::open()
{
    if (openDevice()) {
        reopening = false;
        return true;
    }
    // Tried again from the writes, as a lost stream is.
    reopening = true;
    nextReopen = std::chrono::steady_clock::now() + kReopenInterval;
    return false;
}

// The sound library settles on an API when it is made. Until a stream has
// opened, one that finds no device (no server answered yet) is given up for
// the first of JACK and PulseAudio that has one now; both ask their servers
// without a word, and the PulseAudio one is kept when neither has, so that
// later tries stay quiet. Once a stream has opened, a lost one is looked for
// under the same API.
bool RtAudioOutputBackend::findOutputDevices()
{
    if (rtAudio->getDeviceCount() > 0) {
        return true;
    }
    if (apiSettled) {
        return false;
    }
    for (const RtAudio::Api api : {RtAudio::UNIX_JACK, RtAudio::LINUX_PULSE}) {
        auto candidate = std::make_unique<RtAudio>(api);
        candidate->showWarnings(false);
        const bool found = candidate->getDeviceCount() > 0;
        if (found || api == RtAudio::LINUX_PULSE) {
            rtAudio = std::move(candidate);
        }
        if (found) {
            return true;
        }
    }
    return false;
}

bool RtAudioOutputBackend::openDevice()
{
    if (!findOutputDevices()) {
        return fail("open", -1);
    }
    ring.reset(capacityFrames, 1);
    streamLost = false;
    if (!openStream()) {
        return false;
    }
    stopsWhileResting = rtAudio->getCurrentApi() != RtAudio::UNIX_JACK;
    apiSettled = true;
    if (stopsWhileResting) {
        // Started by the first writes once they fill the queue, as after a rest.
        running = true;
        resting = true;
        primeTheStart();
        return true;
    }
    try {
        rtAudio->startStream();
    } catch (const RtAudioError& error) {
        return fail("startStream", error.getType());
    }
    running = true;
    resting = false;
    startWatchingCallbacks();
    return true;
}

// Opens the default device's stream, stopped (under PulseAudio, the
// connection to the server, whose stream start() opens), and sets the
// queue's least fill from its buffer; the ring keeps what it holds and has
// learned.
bool RtAudioOutputBackend::openStream()
{
    framesAskedInWindow = 0;
    paceWindowStart = {};
    throughPulse = rtAudio->getCurrentApi() == RtAudio::LINUX_PULSE;
    unsigned int bufferFrames = requestedBufferFrames();
    // The sound library's threads (its callback's, a PulseAudio client's
    // own) start here and take the opener's share.
    const ThreadPriority::RaisedWhileStartingThreads raisedForTheStreamsThreads;
    deviceChannels = outputChannelsOf(rtAudio->getDefaultOutputDevice());
    if (throughPulse && !pulse.connect(kStreamName)) {
        return fail("openStream", RtAudioError::SYSTEM_ERROR);
    }
    if (!throughPulse && !openLibraryStream(bufferFrames)) {
        return false;
    }
    // A device buffer larger than the ring could never be filled: the device
    // would play silence for ever while the writer waited.
    if (bufferFrames > capacityFrames) {
        close();
        return fail("openStream", RtAudioError::INVALID_PARAMETER);
    }
    deviceBufferFrames = bufferFrames;
    ring.setLeastQueued(queueLimitFor(bufferFrames));
    ring.setFramesAheadOfAWake(kFramesAheadOfAWake);
    return true;
}

// The sound library's stream on the default device; `bufferFrames` becomes
// the buffer it gave. A failure is recorded as openStream's.
bool RtAudioOutputBackend::openLibraryStream(unsigned int& bufferFrames)
{
    RtAudio::StreamParameters output;
    output.deviceId = rtAudio->getDefaultOutputDevice();
    output.nChannels = deviceChannels;
    output.firstChannel = 0;
    // The name a sound server shows for the stream (a JACK client).
    RtAudio::StreamOptions options;
    options.streamName = kStreamName;
    try {
        rtAudio->openStream(&output, nullptr, RTAUDIO_FLOAT32, static_cast<unsigned int>(sampleRate), &bufferFrames,
                            &RtAudioOutputBackend::audioCallback, this, &options);
    } catch (const RtAudioError& error) {
        return fail("openStream", error.getType());
    }
    return true;
}

// Under PulseAudio, a device buffer of what the server asks for at a time
// when that is less: each of its requests is then answered by one callback
// and one transfer, where a larger buffer is split across two requests. A
// larger request (a buffer above 80 ms) keeps 512 frames, which the server
// has no need to wait for and which are heard no later.
unsigned int RtAudioOutputBackend::requestedBufferFrames() const
{
    if (!throughPulse) {
        return kDeviceBufferFrames;
    }
    return static_cast<unsigned int>(
        std::min<size_t>(serverRequestFramesFor(serverLatencyFrames), kDeviceBufferFrames));
}

// A PulseAudio server fitting its buffer to the latency asked for asks for
// frames in requests of a quarter of that buffer, at most 20 ms; its sink
// holds half of what two requests leave, and takes that at one go.
size_t RtAudioOutputBackend::serverRequestFramesFor(long latencyFrames)
{
    return static_cast<size_t>(std::clamp(latencyFrames / 4, kShortestDeviceBufferFrames, kLongestServerRequestFrames));
}

size_t RtAudioOutputBackend::serverBurstFramesFor(long latencyFrames)
{
    const long request = static_cast<long>(serverRequestFramesFor(latencyFrames));
    return static_cast<size_t>(std::max(latencyFrames / 2 - kLongestServerRequestFrames, request));
}

// A stream that starts takes the server out of an underrun, which rewinds
// the sink over what it had rendered ahead: its part of the buffer, half of
// what the two requests of the server's margin leave.
size_t RtAudioOutputBackend::startLeadInFramesFor(long latencyFrames)
{
    const long margin = 2 * static_cast<long>(serverRequestFramesFor(latencyFrames));
    return static_cast<size_t>(std::max(latencyFrames - margin, 0L) / 2);
}

// The first buffer of a burst makes the writer due; the ring learns the rest.
size_t RtAudioOutputBackend::burstBeyondFirstBuffer(size_t burstFrames, size_t bufferFrames)
{
    if (bufferFrames == 0 || burstFrames <= bufferFrames) {
        return 0;
    }
    return (burstFrames + bufferFrames - 1) / bufferFrames * bufferFrames - bufferFrames;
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
    pulse.close();
    if (rtAudio && rtAudio->isStreamOpen()) {
        try {
            rtAudio->closeStream();
        } catch (const RtAudioError&) {
            // The stream is given up either way; nothing is left to undo.
        }
    }
    running = false;
    resting = false;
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
    if (resting) {
        return writeWhileResting(samples, count);
    }
    return ring.write(samples, count, kStallTimeout);
}

// Resting, a write never waits: it fills the queue that starts the stream.
void RtAudioOutputBackend::waitUntilWritable(size_t count)
{
    if (running && !resting && !streamLost) {
        ring.waitUntilWritable(count, kStallTimeout);
    }
}

// The stream starts again once the queue is full: a server that asks for its
// whole buffer at a start then finds more than one block. The engine renders
// far faster than it plays, so the wait is short.
size_t RtAudioOutputBackend::writeWhileResting(const double* samples, size_t count)
{
    if (throughPulse && ring.getBufferedFrames() == 0) {
        ring.writeWhatFits(startLeadIn.data(), startLeadIn.size());
    }
    const size_t stored = ring.writeWhatFits(samples, count);
    if (stored == count && ring.getBufferedFrames() < ring.getQueueLimit()) {
        return stored;
    }
    startAfterRest();
    return stored + ring.write(samples + stored, count - stored, kStallTimeout);
}

// A PulseAudio server asks for its whole buffer when a stream starts, in
// device buffers: the queue holds it for the start only, so the frames held
// there are not queued twice afterwards. Then the server asks for what its
// sink takes at one go: expected until the ring has learned the bursts, so
// that none comes short meanwhile.
void RtAudioOutputBackend::primeTheStart()
{
    if (throughPulse) {
        ring.primeForStart(static_cast<size_t>(serverLatencyFrames) + deviceBufferFrames);
        ring.expectBurst(burstBeyondFirstBuffer(serverBurstFramesFor(serverLatencyFrames), deviceBufferFrames));
    }
}

void RtAudioOutputBackend::startAfterRest()
{
    resting = false;
    if (!streamIsOpen() && !openStream()) {
        streamLost = true;
        return;
    }
    startStream();
}

void RtAudioOutputBackend::startStream()
{
    if (throughPulse) {
        startPulseStream();
        return;
    }
    try {
        rtAudio->startStream();
    } catch (const RtAudioError&) {
        streamLost = true;
        return;
    }
    startWatchingCallbacks();
}

// The server's requests take what the ring holds, a device buffer at a time,
// as they come; what it is short of waits while the server plays from its
// own buffer.
void RtAudioOutputBackend::startPulseStream()
{
    PulseAudioStream::Format format;
    format.channels = deviceChannels;
    format.sampleRate = static_cast<unsigned int>(sampleRate);
    format.bufferFrames = static_cast<unsigned int>(serverLatencyFrames);
    format.pieceFrames = deviceBufferFrames;
    if (!pulse.start(format, &RtAudioOutputBackend::fillFromRing, this)) {
        streamLost = true;
        return;
    }
    startWatchingCallbacks();
}

bool RtAudioOutputBackend::streamIsOpen() const
{
    return throughPulse ? pulse.isConnected() : rtAudio->isStreamOpen();
}

// Under PulseAudio the stream ends, so that the server has nothing of ours
// to play; the first writes after the rest open another.
void RtAudioOutputBackend::rest()
{
    if (!running || resting || streamLost || !stopsWhileResting) {
        return;
    }
    // The queue (a pause's fade) plays out first; the library's stop then
    // lets the server play what it holds.
    ring.waitUntilTaken(kStallTimeout);
    stopStream();
    resting = true;
    primeTheStart();
}

void RtAudioOutputBackend::stopStream()
{
    if (throughPulse) {
        pulse.stop();
        return;
    }
    try {
        rtAudio->stopStream();
    } catch (const RtAudioError&) {
        // A server gone meanwhile: the stream is stopped all the same, and
        // the next write finds it lost.
    }
}

bool RtAudioOutputBackend::isResting() const
{
    return resting;
}

size_t RtAudioOutputBackend::queueLimitFor(unsigned int deviceBufferFrames) const
{
    return std::clamp(kQueuedDeviceBuffers * deviceBufferFrames, kMinQueuedFrames, capacityFrames);
}

size_t RtAudioOutputBackend::getFramesNotYetHeard() const
{
    const long device = throughPulse ? pulse.getLatencyFrames() : latencyFrames.load();
    return ring.getBufferedFrames() + static_cast<size_t>(std::max(device, 0L));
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
    if (pulse.hasFailed()) {
        streamLost = true;
    }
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
        LOG_INFO("The sound device is open again");
    }
}

void RtAudioOutputBackend::startWatchingCallbacks()
{
    callbacksSeen = callbacksMade.load(std::memory_order_relaxed);
    lastCallbackSeenAt = std::chrono::steady_clock::now();
}

void RtAudioOutputBackend::noticeSilentStream(std::chrono::steady_clock::time_point now)
{
    // A resting stream calls back no more, by design.
    if (!running || streamLost || resting) {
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

unsigned int RtAudioOutputBackend::fillFromRing(float* output, unsigned int nFrames, void* userData)
{
    auto& backend = *static_cast<RtAudioOutputBackend*>(userData);
    backend.callbacksMade.fetch_add(1, std::memory_order_relaxed);
    return static_cast<unsigned int>(backend.ring.readQueued(output, nFrames, backend.deviceChannels));
}

void RtAudioOutputBackend::noteStreamLatency()
{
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
