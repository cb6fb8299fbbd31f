#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/core/AudioRingBuffer.hpp"
#include "support/Polling.hpp"

using Engine::Core::AudioRingBuffer;
using namespace std::chrono_literals;

namespace {

constexpr size_t kCapacity = 8192;
constexpr size_t kDeviceFrames = 512;
constexpr auto kLongWait = 5000ms;

std::vector<double> ramp(size_t count, double start)
{
    std::vector<double> samples(count);
    std::iota(samples.begin(), samples.end(), start);
    return samples;
}

class AudioRingBufferTest : public ::testing::Test {
protected:
    void SetUp() override { ring.reset(kCapacity, 1); }

    std::vector<float> readFrames(size_t frames)
    {
        std::vector<float> out(frames, -1.0f);
        ring.read(out.data(), frames);
        return out;
    }

    // Moves both indices to `frame` with the ring empty again.
    void advanceTo(size_t frame)
    {
        const auto filler = ramp(frame, 0.0);
        ring.write(filler.data(), filler.size(), kLongWait);
        readFrames(frame);
    }

    AudioRingBuffer ring;
};

TEST_F(AudioRingBufferTest, WriteIntoEmptyRingStoresFromFrameZero)
{
    const auto block = ramp(512, 1.0);
    EXPECT_EQ(ring.write(block.data(), block.size(), kLongWait), 512u);
    EXPECT_EQ(ring.getWriteIndex(), 512u);
    EXPECT_EQ(ring.getBufferedFrames(), 512u);
    EXPECT_EQ(ring.getReadIndex(), 0u);

    const auto played = readFrames(512);
    for (size_t i = 0; i < played.size(); ++i) {
        ASSERT_FLOAT_EQ(played[i], static_cast<float>(i + 1)) << "frame " << i;
    }
    EXPECT_EQ(ring.getBufferedFrames(), 0u);
    EXPECT_EQ(ring.getReadIndex(), 512u);
}

TEST_F(AudioRingBufferTest, WriteAndReadWrapAroundTheEndInOrder)
{
    advanceTo(8000);
    ASSERT_EQ(ring.getWriteIndex(), 8000u);

    const auto block = ramp(512, 100.0);
    ring.write(block.data(), block.size(), kLongWait);
    EXPECT_EQ(ring.getWriteIndex(), 320u); // 192 frames at the end, 320 at the start
    EXPECT_EQ(ring.getBufferedFrames(), 512u);

    const auto played = readFrames(512);
    for (size_t i = 0; i < played.size(); ++i) {
        ASSERT_FLOAT_EQ(played[i], static_cast<float>(100 + i)) << "frame " << i;
    }
    EXPECT_EQ(ring.getReadIndex(), (8000u + 512u) % kCapacity);
    EXPECT_EQ(ring.getBufferedFrames(), 0u);
}

TEST_F(AudioRingBufferTest, UnderFullReadPlaysSilenceAndConsumesNothing)
{
    const auto block = ramp(300, 1.0);
    ring.write(block.data(), block.size(), kLongWait);

    const auto played = readFrames(kDeviceFrames);
    for (const float sample : played) {
        ASSERT_EQ(sample, 0.0f);
    }
    EXPECT_EQ(ring.getBufferedFrames(), 300u);
    EXPECT_EQ(ring.getReadIndex(), 0u);
}

// A device that asks again later for what it did not get (a sound server
// playing from a buffer of its own meanwhile) takes what is queued and finds
// the rest of its buffer untouched; what it asked for in vain is counted
// towards a burst only once it is taken.
TEST_F(AudioRingBufferTest, AReadOfWhatIsQueuedTakesItAndLeavesTheRest)
{
    const auto first = ramp(300, 1.0);
    ring.write(first.data(), first.size(), kLongWait);
    std::vector<float> out(kDeviceFrames, -1.0f);
    EXPECT_EQ(ring.readQueued(out.data(), kDeviceFrames), 300u);
    const auto firstPlayed = std::vector<float>(first.begin(), first.end());
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 300), firstPlayed);
    EXPECT_EQ(std::vector<float>(out.begin() + 300, out.end()), std::vector<float>(kDeviceFrames - 300, -1.0f));
    EXPECT_EQ(ring.readQueued(out.data() + 300, kDeviceFrames - 300), 0u);
    EXPECT_EQ(ring.getBufferedFrames(), 0u);
    EXPECT_EQ(ring.getReadIndex(), 300u);
    EXPECT_EQ(ring.getShortReads(), 2u);

    const auto second = ramp(kDeviceFrames - 300, 301.0);
    ring.write(second.data(), second.size(), kLongWait);
    EXPECT_EQ(ring.getLearnedBurst(), 300u);
    EXPECT_EQ(ring.readQueued(out.data() + 300, kDeviceFrames - 300), kDeviceFrames - 300);
    const auto expected = ramp(kDeviceFrames, 1.0);
    EXPECT_EQ(out, std::vector<float>(expected.begin(), expected.end()));
    ring.write(first.data(), first.size(), kLongWait);
    EXPECT_EQ(ring.getLearnedBurst(), 300u);
}

TEST_F(AudioRingBufferTest, MonoFramesPlayOnEveryDeviceChannelAcrossTheWrap)
{
    advanceTo(kCapacity - 2);
    const auto block = ramp(4, 1.0);
    ring.write(block.data(), block.size(), kLongWait);
    std::vector<float> stereo(8, -1.0f);
    ring.read(stereo.data(), 4, 2);
    EXPECT_EQ(stereo, (std::vector<float>{1, 1, 2, 2, 3, 3, 4, 4}));

    std::vector<float> silent(8, -1.0f);
    ring.read(silent.data(), 4, 2);
    EXPECT_EQ(silent, std::vector<float>(8, 0.0f)) << "an under-full read silences every channel";
}

TEST_F(AudioRingBufferTest, PartialFrameAtTheEndIsIgnored)
{
    AudioRingBuffer stereo;
    stereo.reset(16, 2);
    const auto samples = ramp(5, 1.0);
    EXPECT_EQ(stereo.write(samples.data(), samples.size(), kLongWait), 2u);
    EXPECT_EQ(stereo.getBufferedFrames(), 2u);
}

TEST_F(AudioRingBufferTest, FullRingHoldsTheWriterUntilTheDeviceConsumes)
{
    const auto fill = ramp(kCapacity, 0.0);
    ring.write(fill.data(), fill.size(), kLongWait);
    ASSERT_EQ(ring.getBufferedFrames(), kCapacity);

    std::atomic<bool> started = false;
    std::atomic<bool> finished = false;
    const auto extra = ramp(kDeviceFrames, 50000.0);
    std::thread writer([&] {
        started = true;
        ring.write(extra.data(), extra.size(), kLongWait);
        finished = true;
    });
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return started.load();
    }));
    EXPECT_FALSE(finished) << "a write into a full ring must wait";

    // The device plays the whole ring buffer by buffer; the waiting block
    // follows the oldest frames in order.
    std::vector<float> played;
    for (size_t i = 0; i < kCapacity / kDeviceFrames + 1; ++i) {
        const auto buffer = readFrames(kDeviceFrames);
        played.insert(played.end(), buffer.begin(), buffer.end());
        if (i == 0) {
            writer.join();
            EXPECT_TRUE(finished);
        }
    }
    ASSERT_EQ(played.size(), kCapacity + kDeviceFrames);
    for (size_t i = 0; i < kCapacity; ++i) {
        ASSERT_FLOAT_EQ(played[i], static_cast<float>(i)) << "frame " << i;
    }
    for (size_t i = 0; i < kDeviceFrames; ++i) {
        ASSERT_FLOAT_EQ(played[kCapacity + i], static_cast<float>(50000 + i)) << "frame " << i;
    }
    EXPECT_FALSE(ring.isStalled());
}

TEST_F(AudioRingBufferTest, StalledDeviceDropsBlocksWithoutWaitingAgain)
{
    const auto fill = ramp(kCapacity, 0.0);
    ring.write(fill.data(), fill.size(), kLongWait);

    const auto block = ramp(kDeviceFrames, 1.0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ring.write(block.data(), block.size(), 50ms), 0u);
    EXPECT_TRUE(ring.isStalled());
    EXPECT_EQ(ring.write(block.data(), block.size(), kLongWait), 0u) << "a stalled ring must not wait again";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2000ms);

    // Once the device takes frames again, writes are stored once more.
    readFrames(kDeviceFrames);
    EXPECT_FALSE(ring.isStalled());
    EXPECT_EQ(ring.write(block.data(), block.size(), kLongWait), kDeviceFrames);
}

TEST_F(AudioRingBufferTest, QueueLimitHoldsTheWriterThoughTheRingHasRoom)
{
    ring.setLeastQueued(2 * kDeviceFrames);
    EXPECT_EQ(ring.getCapacityFrames(), kCapacity);
    const auto fill = ramp(2 * kDeviceFrames, 0.0);
    ring.write(fill.data(), fill.size(), kLongWait);

    // Nothing reads: a write beyond the limit waits its whole timeout and stores nothing.
    const auto extra = ramp(kDeviceFrames, 5000.0);
    EXPECT_EQ(ring.write(extra.data(), extra.size(), 50ms), 0u) << "a write beyond the queue limit must wait";
    EXPECT_EQ(ring.getBufferedFrames(), 2 * kDeviceFrames);

    // Once the device takes a buffer, the block is stored behind the queued frames.
    readFrames(kDeviceFrames);
    EXPECT_EQ(ring.write(extra.data(), extra.size(), kLongWait), kDeviceFrames);
    EXPECT_EQ(ring.getBufferedFrames(), 2 * kDeviceFrames);
    const auto next = readFrames(kDeviceFrames);
    EXPECT_FLOAT_EQ(next.front(), static_cast<float>(kDeviceFrames));
    const auto last = readFrames(kDeviceFrames);
    EXPECT_FLOAT_EQ(last.front(), 5000.0f);
}

// A device whose buffers are not the writer's blocks (a sound server's
// requests of 441 frames, blocks of 512) and that waits for the writer: the
// writer waits for room for a whole block and is woken once per block at
// most, not once per buffer; with a block's frames ahead of a wake, once per
// two blocks, the queue holding that block more and never coming short.
TEST_F(AudioRingBufferTest, AWriterIsWokenOncePerBlockWhateverTheDevicesBuffer)
{
    constexpr size_t kLeast = 2 * kDeviceFrames;
    constexpr size_t kServerRequest = 441;
    constexpr size_t kBlocks = 200;
    for (const size_t blocksPerWake : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << blocksPerWake << " blocks a wake");
        ring.reset(kCapacity, 1);
        ring.setLeastQueued(kLeast);
        ring.setFramesAheadOfAWake((blocksPerWake - 1) * kDeviceFrames);
        const size_t limit = kLeast + (blocksPerWake - 1) * kDeviceFrames;
        std::atomic<bool> finished = false;
        std::thread writer([&] {
            const auto block = ramp(kDeviceFrames, 0.0);
            for (size_t written = 0; written < kBlocks; ++written) {
                ring.write(block.data(), block.size(), kLongWait);
            }
            finished = true;
        });
        size_t reads = 0;
        size_t shortReads = 0;
        while (!finished) {
            // Once the writer has stored what it can at this wake and waits.
            const bool writerWaits = TestSupport::waitUntil([&] {
                return finished || ring.getBufferedFrames() > limit - blocksPerWake * kDeviceFrames;
            });
            ASSERT_TRUE(writerWaits);
            const auto buffer = readFrames(kServerRequest);
            shortReads += buffer.front() == 0.0f && buffer.back() == 0.0f ? 1 : 0;
            ++reads;
        }
        writer.join();
        EXPECT_GT(reads, kBlocks);
        EXPECT_EQ(shortReads, 0u);
        EXPECT_LE(ring.getWriterWakeups(), kBlocks / blocksPerWake);
        // Reads that leave the writer short of room only wait for the next
        // one: no burst, and the queue stays at its least.
        EXPECT_EQ(ring.getLearnedBurst(), 0u);
        EXPECT_EQ(ring.getQueueLimit(), limit);
    }
}

class AudioRingBufferFadeTest : public AudioRingBufferTest, public ::testing::WithParamInterface<size_t> {};

// However much is queued, a pause leaves one device buffer: a fade from the
// next sample down to silence in steps no larger than the fade's, then zeros.
// The following write plays right after it.
TEST_P(AudioRingBufferFadeTest, DropBehindFadeLeavesOneBufferEndingInSilence)
{
    constexpr size_t kFade = 220;
    const std::vector<double> loud(kDeviceFrames, 0.8);
    readFrames(kDeviceFrames); // the device's request size
    for (size_t queued = 0; queued < GetParam(); queued += loud.size()) {
        ring.write(loud.data(), std::min(loud.size(), GetParam() - queued), kLongWait);
    }
    ring.dropBehindFade(kFade);
    EXPECT_EQ(ring.getBufferedFrames(), kDeviceFrames);

    const auto played = readFrames(kDeviceFrames);
    float previous = 0.8f;
    for (size_t i = 0; i < played.size(); ++i) {
        ASSERT_LE(std::abs(played[i] - previous), 0.8f / kFade + 1e-6f) << "a click at frame " << i;
        ASSERT_LE(played[i], previous) << "frame " << i;
        if (i >= kFade) {
            ASSERT_EQ(played[i], 0.0f) << "frame " << i;
        }
        previous = played[i];
    }
    EXPECT_EQ(ring.getBufferedFrames(), 0u);

    const auto block = ramp(kDeviceFrames, 1.0);
    ring.write(block.data(), block.size(), kLongWait);
    EXPECT_FLOAT_EQ(readFrames(kDeviceFrames).front(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Queued, AudioRingBufferFadeTest, ::testing::Values(2048, 1024, 300));

// A device that takes `burstBuffers` buffers in a row, then nothing for as
// long, at the average rate of one buffer per engine block; the engine fills
// the ring to its queue limit between bursts, in blocks that it may store in
// part, and not during a burst. Counts the buffers the device found short.
struct BurstyDevice {
    AudioRingBuffer& ring;
    size_t burstBuffers;
    std::vector<double> tone = std::vector<double>(kDeviceFrames, 0.5);
    size_t blockLeft = 0;

    void engineFillsTheQueue()
    {
        while (ring.getBufferedFrames() < ring.getQueueLimit()) {
            if (blockLeft == 0) {
                blockLeft = kDeviceFrames;
            }
            blockLeft -= ring.writeWhatFits(tone.data(), blockLeft);
        }
    }

    // Short buffers during `bursts` bursts.
    int play(int bursts)
    {
        int shortBuffers = 0;
        std::vector<float> out(kDeviceFrames);
        for (int burst = 0; burst < bursts; ++burst) {
            engineFillsTheQueue();
            for (size_t buffer = 0; buffer < burstBuffers; ++buffer) {
                ring.read(out.data(), out.size());
                shortBuffers += out.front() == 0.0f ? 1 : 0;
            }
        }
        return shortBuffers;
    }
};

// However large the device's bursts, the fill follows them after the first
// one that came short, and falls back to the least queue once they stop.
TEST_F(AudioRingBufferTest, TheQueueFollowsTheDevicesBurstsAndComesBackDown)
{
    constexpr size_t kLeast = 2 * kDeviceFrames;
    for (const size_t burstBuffers : {1u, 2u, 4u, 8u}) {
        ring.reset(kCapacity, 1);
        ring.setLeastQueued(kLeast);
        BurstyDevice device{ring, burstBuffers};
        device.play(2);
        EXPECT_EQ(device.play(500), 0) << "short buffers once adapted, bursts of " << burstBuffers;
        EXPECT_EQ(ring.getQueueLimit(), std::max(kLeast, (burstBuffers + 1) * kDeviceFrames)) << burstBuffers;

        // Single buffers for two memories' worth: the fill is back at the least.
        BurstyDevice steady{ring, 1};
        steady.play(static_cast<int>(2 * AudioRingBuffer::kBurstMemoryFrames / kDeviceFrames + 2));
        EXPECT_EQ(ring.getQueueLimit(), kLeast) << "after bursts of " << burstBuffers;
    }
}

// What the device asks for while the writer rests (paused, or before its
// first write) is no burst, nor is a run longer than the ring.
TEST_F(AudioRingBufferTest, ADeviceAskingWhileTheWriterRestsTeachesNothing)
{
    ring.setLeastQueued(2 * kDeviceFrames);
    for (int buffer = 0; buffer < 40; ++buffer) {
        readFrames(kDeviceFrames);
    }
    const auto block = ramp(kDeviceFrames, 1.0);
    ring.write(block.data(), block.size(), kLongWait);
    ring.dropBehindFade(220);
    for (int buffer = 0; buffer < 40; ++buffer) {
        readFrames(kDeviceFrames);
    }
    ring.write(block.data(), block.size(), kLongWait);
    EXPECT_EQ(ring.getLearnedBurst(), 0u);
    EXPECT_EQ(ring.getQueueLimit(), 2 * kDeviceFrames);

    // A writer that vanishes for longer than the ring holds.
    for (size_t buffer = 0; buffer <= kCapacity / kDeviceFrames; ++buffer) {
        readFrames(kDeviceFrames);
    }
    ring.write(block.data(), block.size(), kLongWait);
    EXPECT_EQ(ring.getQueueLimit(), 2 * kDeviceFrames);
}

// A start's prime is queued whole and taken in one go with no short read,
// and is not learned: once taken, the queue is back at what the device's own
// bursts need, and a burst it asks for later is learned as before.
TEST_F(AudioRingBufferTest, AStartsPrimeIsHeldOnceAndNotLearned)
{
    constexpr size_t kLeast = 2 * kDeviceFrames;
    constexpr size_t kPrime = 4 * kDeviceFrames;
    ring.setLeastQueued(kLeast);
    ring.primeForStart(kPrime);
    EXPECT_EQ(ring.getQueueLimit(), kPrime);
    BurstyDevice start{ring, 4};
    EXPECT_EQ(start.play(1), 0) << "the prime came short";
    EXPECT_EQ(ring.getLearnedBurst(), 0u);
    EXPECT_EQ(ring.getQueueLimit(), kLeast);

    BurstyDevice steady{ring, 1};
    EXPECT_EQ(steady.play(200), 0);
    EXPECT_EQ(ring.getQueueLimit(), kLeast);
    BurstyDevice bursty{ring, 3};
    bursty.play(2);
    EXPECT_EQ(bursty.play(100), 0);
    EXPECT_EQ(ring.getQueueLimit(), 4 * kDeviceFrames);
}

TEST_F(AudioRingBufferTest, WaitingUntilTakenEndsWithTheLastRead)
{
    const auto block = ramp(kDeviceFrames, 1.0);
    ring.write(block.data(), block.size(), kLongWait);
    EXPECT_FALSE(ring.waitUntilTaken(10ms));
    std::thread device([&] {
        readFrames(kDeviceFrames);
    });
    EXPECT_TRUE(ring.waitUntilTaken(kLongWait));
    device.join();
}

TEST_F(AudioRingBufferTest, DropBehindFadeOfAnEmptyRingKeepsItEmpty)
{
    ring.dropBehindFade(220);
    EXPECT_EQ(ring.getBufferedFrames(), 0u);
}

TEST(AudioRingBufferUnopened, WriteAndReadOnAnEmptyRingDoNothing)
{
    AudioRingBuffer ring;
    const double sample = 1.0;
    EXPECT_EQ(ring.write(&sample, 1, 10ms), 0u);
    float out[4] = {1, 1, 1, 1};
    ring.read(out, 4);
    EXPECT_EQ(out[0], 0.0f);
}

} // namespace
