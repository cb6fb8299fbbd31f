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
    stalled = false;
}

size_t AudioRingBuffer::write(const double* samples, size_t count, std::chrono::milliseconds stallTimeout)
{
    size_t framesLeft = channels == 0 ? 0 : count / channels;
    size_t framesStored = 0;
    while (framesLeft > 0) {
        std::unique_lock lock(mutex);
        if (capacityFrames == 0) {
            break;
        }
        if (bufferedFrames >= capacityFrames) {
            if (stalled) {
                break;
            }
            const bool roomMade = spaceAvailable.wait_for(lock, stallTimeout, [this] {
                return bufferedFrames < capacityFrames;
            });
            if (!roomMade) {
                stalled = true;
                LOG_ERROR("The sound device stopped taking frames; audio blocks are dropped until it resumes");
                break;
            }
        }
        const size_t frames = std::min(capacityFrames - bufferedFrames, framesLeft);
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
