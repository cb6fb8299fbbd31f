#pragma once

// The queue between the engine's main thread and the sound library's audio
// thread. The writer copies blocks in and waits while the ring is full; the
// reader takes whole device buffers out, or plays silence and takes nothing
// while fewer frames are queued than it asks for. Both sides hold the one
// mutex only for their copy; the reader wakes the writer after every buffer.
//
// A writer never waits for ever: when the reader has taken nothing for
// `stallTimeout`, the ring counts as stalled, the rest of that block is
// dropped (and the stall is logged once), and until the reader takes frames
// again writes store what fits without waiting.
//
// A queue limit below the capacity keeps the writer close to what is heard:
// it waits while that many frames are queued, though the ring could hold more.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace Engine::Core {

class AudioRingBuffer {
public:
    AudioRingBuffer() = default;

    // Allocates a zeroed ring of `capacityFrames` frames of `channels`
    // samples and empties it; the queue limit becomes the capacity. Call only
    // while no other thread uses the ring.
    void reset(size_t capacityFrames, unsigned int channels);
    // The writer waits while this many frames are queued (at most the capacity).
    void setQueueLimit(size_t frames);

    // Stores whole frames of `count` interleaved samples (a partial frame at
    // the end is ignored). Returns the number of frames stored.
    size_t write(const double* samples, size_t count, std::chrono::milliseconds stallTimeout);

    // Fills `frames` frames of `output` with queued frames, or with silence
    // (taking nothing) when fewer are queued. An output frame holds
    // `outputChannels` samples (the ring's own channel count by default); a
    // mono ring plays its sample on each of them. Never allocates.
    void read(float* output, size_t frames, unsigned int outputChannels = 0);

    // Keeps only the next `fadeFrames` queued frames, faded to silence, and
    // pads them with silence to the reader's last request, so that the fade
    // plays out in one whole buffer; the rest is dropped. Writer's thread.
    void dropBehindFade(size_t fadeFrames);

    size_t getCapacityFrames() const;
    size_t getQueueLimit() const;
    size_t getBufferedFrames() const;
    size_t getWriteIndex() const;
    size_t getReadIndex() const;
    bool isStalled() const;

private:
    void copyIn(const double* samples, size_t frames);
    void copyOut(float* output, size_t frames, unsigned int outputChannels);
    void fadeQueuedFrames(size_t fadeFrames);

    std::vector<double> ring;
    unsigned int channels = 1;
    size_t capacityFrames = 0;
    size_t writeIndex = 0;
    size_t readIndex = 0;
    size_t bufferedFrames = 0;
    size_t queueLimit = 0;
    size_t lastReadFrames = 0;
    bool stalled = false;
    mutable std::mutex mutex;
    std::condition_variable spaceAvailable;
};

} // namespace Engine::Core
