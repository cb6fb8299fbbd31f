#pragma once

// The queue between the engine's main thread and a device's thread. The
// writer copies blocks in and waits while the queue limit is reached; the
// reader takes whole device buffers (or, for a server that asks again, what
// is queued), or plays silence and takes nothing. Both hold the one mutex for
// their copy only; a waiting writer is woken once its block and the frames
// ahead of a wake fit, so that it wakes once per block whatever the device's
// buffer. The limit follows what BurstMemory learns of the device's bursts,
// plus a device buffer and a block, never less than the least queue set. A
// writer whose reader took nothing for `stallTimeout` finds the ring
// stalled: the block's rest is dropped, and writes store what fits without
// waiting until the reader takes frames again. A pause keeps a short fade
// (dropBehindFade); a start's prime holds what a server asks for at once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/core/BurstMemory.hpp"

namespace Engine::Core {

class AudioRingBuffer {
public:
    AudioRingBuffer() = default;

    // Allocates a zeroed ring of `capacityFrames` frames of `channels`
    // samples and empties it; the queue limit becomes the capacity. Call only
    // while no other thread uses the ring.
    void reset(size_t capacityFrames, unsigned int channels);
    // The writer waits while this many frames are queued at least (at most
    // the capacity); the learned bursts may raise the limit above it.
    void setLeastQueued(size_t frames);
    // A waiting writer whose rest is at most half the queue is woken only
    // once `frames` more than that rest fit, and the queue limit holds them
    // besides: a writer of blocks of that size stores two at each wake, so it
    // wakes half as often, and what is queued when it wakes is what it was
    // without them. None after a reset.
    void setFramesAheadOfAWake(size_t frames);

    // The device's next start asks for `frames` at once (a sound server
    // filling its own buffer): the queue holds that many until the device has
    // asked for them, and what it asks for meanwhile is not learned as a
    // burst, so that the server's buffer is not queued twice afterwards.
    void primeForStart(size_t frames);
    // Takes a burst of `frames` as seen, before the device has shown one:
    // remembered as a learned one is.
    void expectBurst(size_t frames);

    // Stores whole frames of `count` interleaved samples (a partial frame at
    // the end is ignored). Returns the number of frames stored.
    size_t write(const double* samples, size_t count, std::chrono::milliseconds stallTimeout);
    // Waits as write() would until `frames` more would be stored at once;
    // false when the device takes nothing (stalled, or no ring).
    bool waitUntilWritable(size_t frames, std::chrono::milliseconds stallTimeout);
    // Stores what fits under the queue limit, without waiting.
    size_t writeWhatFits(const double* samples, size_t count);

    // Fills `frames` frames of `output` with queued frames, or with silence
    // (taking nothing) when fewer are queued. An output frame holds
    // `outputChannels` samples (the ring's own channel count by default); a
    // mono ring plays its sample on each of them. Never allocates.
    void read(float* output, size_t frames, unsigned int outputChannels = 0);
    // As read(), but takes what is queued of the `frames` asked for and
    // returns how many; the rest of `output` is left as it is, for a device
    // that asks for the rest again later (a sound server playing from a
    // buffer of its own meanwhile).
    size_t readQueued(float* output, size_t frames, unsigned int outputChannels = 0);

    // Keeps only the next `fadeFrames` queued frames, faded to silence, and
    // pads them with silence to the reader's last request, so that the fade
    // plays out in one whole buffer; the rest is dropped. Writer's thread.
    void dropBehindFade(size_t fadeFrames);
    // Waits until the reader has taken every queued frame, at most `timeout`;
    // false when frames are still queued.
    bool waitUntilTaken(std::chrono::milliseconds timeout);

    size_t getCapacityFrames() const;
    // The frames the writer keeps queued now.
    size_t getQueueLimit() const;
    // The largest run of frames asked for while the writer was due that the
    // limit follows now.
    size_t getLearnedBurst() const;
    // Reads that found fewer frames queued than asked for while a writer
    // wrote (not while it rests), since the reset.
    size_t getShortReads() const;
    // Times a waiting writer was woken, since the reset.
    size_t getWriterWakeups() const;
    // Frames the reader has taken since the reset; any thread.
    std::uint64_t getFramesTaken() const;
    size_t getBufferedFrames() const;
    size_t getWriteIndex() const;
    size_t getReadIndex() const;
    bool isStalled() const;

    // Frames a learned burst is remembered for, at least: about five seconds
    // at 44,100 Hz, longer than a sound server waits between its largest
    // requests.
    static constexpr size_t kBurstMemoryFrames = BurstMemory::kMemoryFrames;

private:
    size_t take(float* output, size_t frames, unsigned int outputChannels, bool wholeOnly);
    size_t storeLocked(const double* samples, size_t frames);
    // Room for the writer's next piece and `framesAhead` frames more.
    bool hasRoomFor(size_t framesLeft, size_t framesAhead) const;
    bool wakesTheWriterFor(size_t framesLeft) const;
    bool awaitRoom(std::unique_lock<std::mutex>& lock, size_t framesLeft, std::chrono::milliseconds timeout);
    // False when the reader made no room within `timeout`.
    bool waitForRoom(std::unique_lock<std::mutex>& lock, size_t framesLeft, std::chrono::milliseconds timeout);
    size_t queueLimitLocked() const;
    void noteRead(size_t frames, bool writerDue);
    void copyIn(const double* samples, size_t frames);
    void copyOut(float* output, size_t frames, unsigned int outputChannels) const;
    // Converts `frames` contiguous stored frames; returns the output's end.
    float* convertRun(const double* stored, size_t frames, float* output, unsigned int outputChannels) const;
    void fadeQueuedFrames(size_t fadeFrames);

    std::vector<double> ring;
    unsigned int channels = 1;
    size_t capacityFrames = 0;
    size_t writeIndex = 0;
    size_t readIndex = 0;
    size_t bufferedFrames = 0;
    size_t leastQueued = 0;
    size_t framesAheadOfAWake = 0;
    size_t lastReadFrames = 0;
    // The frames of the last write(): the writer's block.
    size_t lastWriteFrames = 0;
    size_t primeFrames = 0;
    // Frames the device has still to ask for before the prime ends.
    size_t primeLeft = 0;
    BurstMemory bursts;
    bool writerActive = false;
    size_t shortReads = 0;
    std::uint64_t framesTaken = 0;
    bool stalled = false;
    // What the waiting writer has left to store (0 while none waits), and
    // whether one waits for the queue to be taken: a read wakes it only once
    // it can go on.
    size_t framesWanted = 0;
    bool drainAwaited = false;
    size_t writerWakeups = 0;
    mutable std::mutex mutex;
    std::condition_variable spaceAvailable;
};

} // namespace Engine::Core
