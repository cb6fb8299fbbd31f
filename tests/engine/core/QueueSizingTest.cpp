/*
 * Checks QueueSizing's frame amounts against fixed expected values: the ring's capacity, the least
 * queued for a device buffer, the frames ahead of a wake, the fade, and conversions between the
 * engine's 44,100 Hz and a device rate.
 */
#include <gtest/gtest.h>

#include "engine/core/QueueSizing.hpp"

using Engine::Core::QueueSizing;

namespace {

// The engine's amounts are the same time at any device rate.
TEST(QueueSizing, TheQueueHoldsTheSameTimeAtEveryRate)
{
    struct Case {
        unsigned int rate;
        size_t capacity;
        // Twice the 512-frame device buffer at 44,100 Hz, but never less than 1,024, as the 22,050
        // Hz case shows.
        size_t least; // for 512-frame device buffers
        size_t ahead;
        size_t fade;
    };
    // Amounts scale with the rate and round up: 8192 × 48000 / 44100 ≈ 8916.1 gives 8917.
    for (const Case& device : {Case{44100, 8192, 1024, 512, 220}, Case{48000, 8917, 1115, 558, 240},
                               Case{96000, 17833, 2230, 1115, 479}, Case{22050, 4096, 1024, 256, 110}}) {
        const QueueSizing sizing(device.rate);
        EXPECT_EQ(sizing.capacityFrames(), device.capacity) << device.rate;
        EXPECT_EQ(sizing.leastQueuedFor(512), device.least) << device.rate;
        EXPECT_EQ(sizing.framesAheadOfAWake(), device.ahead) << device.rate;
        EXPECT_EQ(sizing.fadeFrames(), device.fade) << device.rate;
    }
}

TEST(QueueSizing, KeepsAboutTwoDeviceBuffersQueuedWithinTheRing)
{
    const QueueSizing sizing;
    struct Case {
        unsigned int deviceBuffer;
        size_t least;
    };
    // Twice the device buffer, no less than 1,024 and no more than the 8,192-frame ring.
    for (const Case& device : {Case{128, 1024}, Case{512, 1024}, Case{1024, 2048}, Case{8192, 8192}}) {
        EXPECT_EQ(sizing.leastQueuedFor(device.deviceBuffer), device.least) << device.deviceBuffer;
    }
}

// A server asks for its whole buffer at a start: the ring holds twice that
// and a device buffer.
TEST(QueueSizing, TheRingHoldsTwiceTheServersBuffer)
{
    // 2 × 1764 + 512 = 4040 is below 8,192, so the ring keeps 8,192.
    EXPECT_EQ(QueueSizing(44100, 1764).capacityFrames(), 8192u);
    EXPECT_EQ(QueueSizing(44100, 8820).capacityFrames(), 2 * 8820u + 512u);
    EXPECT_EQ(QueueSizing(44100, 88200).capacityFrames(), 2 * 88200u + 512u);
}

TEST(QueueSizing, FramesConvertBetweenTheRates)
{
    const QueueSizing sizing(48000);
    EXPECT_EQ(sizing.deviceFramesFor(44100), 48000u);
    // One engine frame is about 1.09 device frames at 48 kHz, rounded up to 2.
    EXPECT_EQ(sizing.deviceFramesFor(1), 2u);
    EXPECT_EQ(sizing.engineFramesFor(48000.0), 44100u);
    EXPECT_EQ(sizing.engineFramesFor(-3.0), 0u);
    // A zero rate falls back to 44,100 Hz.
    EXPECT_EQ(QueueSizing(0).getDeviceRate(), 44100u);
}

} // namespace
