/*
 * Feeds two seconds of a sine tone through RateConverter at several output rates and block sizes,
 * then checks that pitch and length survive conversion, that equal rates pass a block through
 * untouched, and that a clear drops anything held.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/core/RateConverter.hpp"
#include "support/SoundMeasures.hpp"

using Engine::Core::RateConverter;

namespace {

constexpr unsigned int kEngineRate = 44100;
constexpr double kTone = 261.6256;

// The delay is the converter's held frames after the last block.
struct Converted {
    std::vector<double> samples;
    double delay = 0.0;
};

// Two seconds of the tone in blocks of `blockFrames`.
Converted convertTone(RateConverter& converter, size_t blockFrames)
{
    Converted converted;
    std::vector<double> block(blockFrames);
    size_t frame = 0;
    // Whole blocks only, so the last may run past two seconds: at 512 frames, 173 blocks give
    // 88,576 frames.
    for (size_t written = 0; written < 2 * kEngineRate; written += blockFrames) {
        for (double& sample : block) {
            // The frame count carries across blocks, so the tone's phase has no jump at block
            // edges.
            sample = 0.5 * std::sin(2.0 * std::numbers::pi * kTone * static_cast<double>(frame++) / kEngineRate);
        }
        const auto out = converter.convert(block.data(), block.size());
        converted.samples.insert(converted.samples.end(), out.begin(), out.end());
        converted.delay = converter.getDelayFrames();
    }
    return converted;
}

class RateConverterAtRate : public ::testing::TestWithParam<unsigned int> {};

// The tone keeps its pitch, and what comes out plus what is held is what
// went in, at the output's rate.
TEST_P(RateConverterAtRate, AToneKeepsItsPitchAndItsLength)
{
    RateConverter converter;
    ASSERT_TRUE(converter.configure(kEngineRate, GetParam(), 4096));
    EXPECT_EQ(converter.converts(), GetParam() != kEngineRate);
    for (const size_t blockFrames : {512u, 441u, 4096u}) {
        // Cleared for each block size, so no run starts with frames held from the one before.
        converter.clear();
        const Converted converted = convertTone(converter, blockFrames);
        // The first tenth of a second at the output rate (4,800 samples at 48 kHz) is skipped
        // before the pitch is measured.
        const std::vector<double> settled(converted.samples.begin() + static_cast<long>(GetParam() / 10),
                                          converted.samples.end());
        EXPECT_NEAR(TestSupport::SoundMeasures::crossingFrequency(settled, GetParam()), kTone, kTone * 1e-4)
            << blockFrames;
        // Rounds up to the frames actually fed: at 512 frames, (88200 + 511) / 512 = 173 blocks.
        const size_t blocks = (2 * kEngineRate + blockFrames - 1) / blockFrames;
        // At 48 kHz, 173 × 512 × 48000 / 44100 ≈ 96,409.25 output frames are expected.
        const double expected = static_cast<double>(blocks * blockFrames) * GetParam() / kEngineRate;
        EXPECT_NEAR(static_cast<double>(converted.samples.size()) + converted.delay, expected, 2.0) << blockFrames;
    }
}

INSTANTIATE_TEST_SUITE_P(Hertz, RateConverterAtRate, ::testing::Values(44100u, 48000u, 88200u, 96000u, 22050u));

// Between equal rates a block passes as it is, delayed by nothing.
TEST(RateConverter, BetweenEqualRatesABlockPassesUntouched)
{
    RateConverter converter;
    ASSERT_TRUE(converter.configure(kEngineRate, kEngineRate, 512));
    const std::vector<double> block(512, 0.25);
    const auto out = converter.convert(block.data(), block.size());
    // The output points into the input block itself, so nothing is copied.
    EXPECT_EQ(out.data(), block.data());
    EXPECT_EQ(out.size(), block.size());
    EXPECT_EQ(converter.getDelayFrames(), 0.0);
}

// After a clear, nothing of what came before is given out.
TEST(RateConverter, AClearForgetsWhatItHeld)
{
    RateConverter converter;
    ASSERT_TRUE(converter.configure(kEngineRate, 48000, 512));
    const std::vector<double> loud(512, 0.9);
    converter.convert(loud.data(), loud.size());
    converter.clear();
    const std::vector<double> silence(512, 0.0);
    for (int block = 0; block < 4; ++block) {
        for (const double sample : converter.convert(silence.data(), silence.size())) {
            // Exact zero: any frame of the loud block left in the converter would show here.
            ASSERT_EQ(sample, 0.0);
        }
    }
}

} // namespace
