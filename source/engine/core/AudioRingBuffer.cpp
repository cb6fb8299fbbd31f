#include "engine/core/AudioRingBuffer.hpp"

#include <algorithm>

namespace Engine::Core {

void AudioRingBuffer::reset(size_t newCapacityFrames, unsigned int newChannels)
{
    std::lock_guard lock(mutex);
    channels = newChannels;
    capacityFrames = newCapacityFrames;
    ring.assign(capacityFrames * channels, 0.0);
    writeIndex = 0;
    readIndex = 0;
    bufferedFrames = 0;
    leastQueued = capacityFrames;
    framesAheadOfAWake = 0;
    lastReadFrames = 0;
    lastWriteFrames = 0;
    primeFrames = 0;
    primeLeft = 0;
    bursts = BurstMemory(capacityFrames);
    writerActive = false;
    shortReads = 0;
    framesTaken = 0;
    stalled = false;
    framesWanted = 0;
    drainAwaited = false;
    writerWakeups = 0;
}

void AudioRingBuffer::setLeastQueued(size_t frames)
{
    std::lock_guard lock(mutex);
    leastQueued = std::min(frames, capacityFrames);
}

void AudioRingBuffer::setFramesAheadOfAWake(size_t frames)
{
    std::lock_guard lock(mutex);
    framesAheadOfAWake = std::min(frames, capacityFrames);
}

void AudioRingBuffer::primeForStart(size_t frames)
{
    std::lock_guard lock(mutex);
    primeFrames = std::min(frames, capacityFrames);
    primeLeft = primeFrames;
    bursts.forgetRun();
}

void AudioRingBuffer::expectBurst(size_t frames)
{
    std::lock_guard lock(mutex);
    bursts.expect(frames);
}

size_t AudioRingBuffer::queueLimitLocked() const
{
    const size_t burst = bursts.learned();
    // A writer that stores whole blocks may have become due with up to a
    // block and a device buffer missing from the limit when a burst begins.
    const size_t margin = lastReadFrames + std::max(lastReadFrames, lastWriteFrames);
    const size_t learned = std::max(leastQueued, burst > 0 ? burst + margin : 0);
    return std::min(std::max(learned, primeLeft > 0 ? primeFrames : 0) + framesAheadOfAWake, capacityFrames);
}

size_t AudioRingBuffer::write(const double* samples, size_t count, std::chrono::milliseconds stallTimeout)
{
    size_t framesLeft = channels == 0 ? 0 : count / channels;
    size_t framesStored = 0;
    while (framesLeft > 0) {
        std::unique_lock lock(mutex);
        if (framesStored == 0) {
            lastWriteFrames = framesLeft;
        }
        if (queueLimitLocked() == 0) {
            break;
        }
        if (!awaitRoom(lock, framesLeft, stallTimeout)) {
            break;
        }
        const size_t frames = storeLocked(samples, framesLeft);
        lock.unlock();

        samples += frames * channels;
        framesLeft -= frames;
        framesStored += frames;
    }
    return framesStored;
}

// A writer stores its frames in as few pieces as it can: the rest of its
// write once that fits, or half the queue when the rest is larger, so that
// it wakes once per block rather than once per device buffer. The frames
// ahead are for a writer of blocks; one storing half the queue at a time
// already stores more than a block at each wake.
bool AudioRingBuffer::hasRoomFor(size_t framesLeft, size_t framesAhead) const
{
    const size_t limit = queueLimitLocked();
    const size_t room = bufferedFrames < limit ? limit - bufferedFrames : 0;
    const size_t half = std::max<size_t>(limit / 2, 1);
    const size_t wanted = framesLeft <= half ? framesLeft + framesAhead : half;
    return room > 0 && room >= std::min(wanted, limit);
}

bool AudioRingBuffer::wakesTheWriterFor(size_t framesLeft) const
{
    return hasRoomFor(framesLeft, framesAheadOfAWake);
}

bool AudioRingBuffer::waitForRoom(std::unique_lock<std::mutex>& lock, size_t framesLeft,
                                  std::chrono::milliseconds timeout)
{
    framesWanted = framesLeft;
    bool woken = false;
    const bool roomMade = spaceAvailable.wait_for(lock, timeout, [&] {
        writerWakeups += woken ? 1 : 0;
        woken = true;
        return wakesTheWriterFor(framesLeft);
    });
    framesWanted = 0;
    return roomMade;
}

bool AudioRingBuffer::waitUntilWritable(size_t frames, std::chrono::milliseconds stallTimeout)
{
    std::unique_lock lock(mutex);
    return queueLimitLocked() > 0 && awaitRoom(lock, frames, stallTimeout);
}

// True once frames may be stored: at once when there is room for them (or,
// stalled, for any), else after a wait; false when the device takes none,
// and a wait of `timeout` in vain marks the ring as stalled.
bool AudioRingBuffer::awaitRoom(std::unique_lock<std::mutex>& lock, size_t framesLeft,
                                std::chrono::milliseconds timeout)
{
    if (hasRoomFor(framesLeft, 0)) {
        return true;
    }
    if (stalled) {
        return bufferedFrames < queueLimitLocked();
    }
    if (waitForRoom(lock, framesLeft, timeout)) {
        return true;
    }
    stalled = true;
    return false;
}

size_t AudioRingBuffer::writeWhatFits(const double* samples, size_t count)
{
    std::lock_guard lock(mutex);
    if (channels == 0) {
        return 0;
    }
    lastWriteFrames = count / channels;
    return storeLocked(samples, lastWriteFrames);
}

// Stores what fits under the queue limit; a store ends the run of frames
// asked for since the last one, which the limit learns from.
size_t AudioRingBuffer::storeLocked(const double* samples, size_t framesGiven)
{
    const size_t limit = queueLimitLocked();
    const size_t frames = bufferedFrames < limit ? std::min(limit - bufferedFrames, framesGiven) : 0;
    if (frames == 0) {
        return 0;
    }
    if (writerActive) {
        bursts.endRun();
    } else {
        bursts.forgetRun();
    }
    writerActive = true;
    copyIn(samples, frames);
    writeIndex = (writeIndex + frames) % capacityFrames;
    bufferedFrames += frames;
    return frames;
}

// Only the reads that find the writer due (with room for its block) make
// the run: those before, which leave it waiting for room (the ring above its
// limit, or less than a block free), are the queue's own pace, no burst.
void AudioRingBuffer::noteRead(size_t frames, bool writerDue)
{
    lastReadFrames = frames;
    const bool inPrime = primeLeft > 0;
    primeLeft -= std::min(frames, primeLeft);
    bursts.noteAsked(frames, !inPrime && writerActive && writerDue);
}

void AudioRingBuffer::read(float* output, size_t frames, unsigned int outputChannels)
{
    take(output, frames, outputChannels, true);
}

size_t AudioRingBuffer::readQueued(float* output, size_t frames, unsigned int outputChannels)
{
    return take(output, frames, outputChannels, false);
}

size_t AudioRingBuffer::take(float* output, size_t frames, unsigned int outputChannels, bool wholeOnly)
{
    size_t taken = 0;
    bool wakeTheWriter = false;
    {
        std::lock_guard lock(mutex);
        const bool writerDue = wakesTheWriterFor(lastWriteFrames);
        const unsigned int samplesPerFrame = outputChannels == 0 ? channels : outputChannels;
        taken = capacityFrames == 0 || channels == 0 ? 0 : std::min(frames, bufferedFrames);
        if (wholeOnly && taken < frames) {
            taken = 0;
            std::fill(output, output + frames * samplesPerFrame, 0.0f);
        }
        if (taken > 0) {
            copyOut(output, taken, samplesPerFrame);
            readIndex = (readIndex + taken) % capacityFrames;
            bufferedFrames -= taken;
            framesTaken += taken;
            stalled = false;
        }
        shortReads += taken < frames && writerActive ? 1 : 0;
        // Frames not given to a reader that asks again are counted then.
        if (wholeOnly || taken > 0) {
            noteRead(wholeOnly ? frames : taken, writerDue);
        }
        wakeTheWriter = (framesWanted > 0 && wakesTheWriterFor(framesWanted)) || (drainAwaited && bufferedFrames == 0);
    }
    // A writer woken only to wait again would cost a wake-up a device buffer.
    if (wakeTheWriter) {
        spaceAvailable.notify_all();
    }
    return taken;
}

void AudioRingBuffer::dropBehindFade(size_t fadeFrames)
{
    std::lock_guard lock(mutex);
    // The writer rests until its next write: what the device asks for
    // meanwhile is no burst.
    writerActive = false;
    bursts.forgetRun();
    if (bufferedFrames == 0 || capacityFrames == 0) {
        return;
    }
    const size_t faded = std::min(fadeFrames, bufferedFrames);
    fadeQueuedFrames(faded);
    // The reader takes whole buffers only: a shorter queue would wait there
    // and sound in front of the next block written.
    const size_t buffer = lastReadFrames > 0 ? lastReadFrames : std::max<size_t>(faded, 1);
    const size_t kept = std::min((std::max<size_t>(faded, 1) + buffer - 1) / buffer * buffer, capacityFrames);
    for (size_t frame = faded; frame < kept; ++frame) {
        std::fill_n(ring.begin() + static_cast<std::ptrdiff_t>(((readIndex + frame) % capacityFrames) * channels),
                    channels, 0.0);
    }
    bufferedFrames = kept;
    writeIndex = (readIndex + kept) % capacityFrames;
}

bool AudioRingBuffer::waitUntilTaken(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex);
    drainAwaited = true;
    const bool taken = spaceAvailable.wait_for(lock, timeout, [this] {
        return bufferedFrames == 0;
    });
    drainAwaited = false;
    return taken;
}

// A linear ramp from the first queued frame down to silence after `fadeFrames`.
void AudioRingBuffer::fadeQueuedFrames(size_t fadeFrames)
{
    for (size_t frame = 0; frame < fadeFrames; ++frame) {
        const double gain = static_cast<double>(fadeFrames - frame) / static_cast<double>(fadeFrames + 1);
        double* stored = &ring[((readIndex + frame) % capacityFrames) * channels];
        for (unsigned int channel = 0; channel < channels; ++channel) {
            stored[channel] *= gain;
        }
    }
}

void AudioRingBuffer::copyIn(const double* samples, size_t frames)
{
    const size_t tail = std::min(frames, capacityFrames - writeIndex);
    std::copy(samples, samples + tail * channels, ring.begin() + static_cast<std::ptrdiff_t>(writeIndex * channels));
    std::copy(samples + tail * channels, samples + frames * channels, ring.begin());
}

// The queued frames in at most two runs, the ring's tail and then its start.
void AudioRingBuffer::copyOut(float* output, size_t frames, unsigned int outputChannels) const
{
    const size_t tail = std::min(frames, capacityFrames - readIndex);
    output = convertRun(&ring[readIndex * channels], tail, output, outputChannels);
    convertRun(ring.data(), frames - tail, output, outputChannels);
}

float* AudioRingBuffer::convertRun(const double* stored, size_t frames, float* output,
                                   unsigned int outputChannels) const
{
    if (channels == 1) {
        for (size_t frame = 0; frame < frames; ++frame) {
            output = std::fill_n(output, outputChannels, static_cast<float>(stored[frame]));
        }
        return output;
    }
    for (size_t frame = 0; frame < frames; ++frame, stored += channels) {
        for (unsigned int channel = 0; channel < outputChannels; ++channel) {
            *output++ = static_cast<float>(stored[channel % channels]);
        }
    }
    return output;
}

size_t AudioRingBuffer::getCapacityFrames() const
{
    std::lock_guard lock(mutex);
    return capacityFrames;
}

size_t AudioRingBuffer::getQueueLimit() const
{
    std::lock_guard lock(mutex);
    return queueLimitLocked();
}

size_t AudioRingBuffer::getShortReads() const
{
    std::lock_guard lock(mutex);
    return shortReads;
}

size_t AudioRingBuffer::getWriterWakeups() const
{
    std::lock_guard lock(mutex);
    return writerWakeups;
}

size_t AudioRingBuffer::getLearnedBurst() const
{
    std::lock_guard lock(mutex);
    return bursts.learned();
}

std::uint64_t AudioRingBuffer::getFramesTaken() const
{
    std::lock_guard lock(mutex);
    return framesTaken;
}

size_t AudioRingBuffer::getBufferedFrames() const
{
    std::lock_guard lock(mutex);
    return bufferedFrames;
}

size_t AudioRingBuffer::getWriteIndex() const
{
    std::lock_guard lock(mutex);
    return writeIndex;
}

size_t AudioRingBuffer::getReadIndex() const
{
    std::lock_guard lock(mutex);
    return readIndex;
}

bool AudioRingBuffer::isStalled() const
{
    std::lock_guard lock(mutex);
    return stalled;
}

} // namespace Engine::Core
