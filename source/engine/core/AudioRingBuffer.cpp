#include "engine/core/AudioRingBuffer.hpp"

#include <algorithm>

#include "common/Logger.hpp"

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
    queueLimit = capacityFrames;
    lastReadFrames = 0;
    stalled = false;
}

void AudioRingBuffer::setQueueLimit(size_t frames)
{
    std::lock_guard lock(mutex);
    queueLimit = std::min(frames, capacityFrames);
}

size_t AudioRingBuffer::write(const double* samples, size_t count, std::chrono::milliseconds stallTimeout)
{
    size_t framesLeft = channels == 0 ? 0 : count / channels;
    size_t framesStored = 0;
    while (framesLeft > 0) {
        std::unique_lock lock(mutex);
        if (queueLimit == 0) {
            break;
        }
        if (bufferedFrames >= queueLimit) {
            if (stalled) {
                break;
            }
            const bool roomMade = spaceAvailable.wait_for(lock, stallTimeout, [this] {
                return bufferedFrames < queueLimit;
            });
            if (!roomMade) {
                stalled = true;
                LOG_ERROR("The sound device stopped taking frames; audio blocks are dropped until it resumes");
                break;
            }
        }
        const size_t frames = std::min(queueLimit - bufferedFrames, framesLeft);
        copyIn(samples, frames);
        writeIndex = (writeIndex + frames) % capacityFrames;
        bufferedFrames += frames;
        lock.unlock();

        samples += frames * channels;
        framesLeft -= frames;
        framesStored += frames;
    }
    return framesStored;
}

void AudioRingBuffer::read(float* output, size_t frames, unsigned int outputChannels)
{
    {
        std::lock_guard lock(mutex);
        const unsigned int samplesPerFrame = outputChannels == 0 ? channels : outputChannels;
        lastReadFrames = frames;
        if (bufferedFrames < frames || capacityFrames == 0 || channels == 0) {
            std::fill(output, output + frames * samplesPerFrame, 0.0f);
        } else {
            copyOut(output, frames, samplesPerFrame);
            readIndex = (readIndex + frames) % capacityFrames;
            bufferedFrames -= frames;
            stalled = false;
        }
    }
    spaceAvailable.notify_one();
}

void AudioRingBuffer::dropBehindFade(size_t fadeFrames)
{
    std::lock_guard lock(mutex);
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

void AudioRingBuffer::copyOut(float* output, size_t frames, unsigned int outputChannels)
{
    for (size_t frame = 0; frame < frames; ++frame) {
        const double* stored = &ring[((readIndex + frame) % capacityFrames) * channels];
        for (unsigned int channel = 0; channel < outputChannels; ++channel) {
            *output++ = static_cast<float>(stored[channel % channels]);
        }
    }
}

size_t AudioRingBuffer::getCapacityFrames() const
{
    std::lock_guard lock(mutex);
    return capacityFrames;
}

size_t AudioRingBuffer::getQueueLimit() const
{
    std::lock_guard lock(mutex);
    return queueLimit;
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
