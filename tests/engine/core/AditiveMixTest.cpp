#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/AditiveMix.hpp"
#include "engine/util/LaneMath.hpp"
#include "support/RoundingTolerance.hpp"

using Engine::Core::AditiveMix;
using Engine::Signal::AudioSignal;

namespace {

std::shared_ptr<AudioSignal> constantBlock(size_t length, double value)
{
    return std::make_shared<AudioSignal>(std::vector<double>(length, value), length);
}

constexpr double kGain = 0.3;

// Every block keeps the one gain, however many blocks there are.
class AditiveMixGain : public ::testing::TestWithParam<size_t> {};

TEST_P(AditiveMixGain, ScalesEveryBlockByItsFixedGainAndSoftClips)
{
    std::vector<std::shared_ptr<AudioSignal>> blocks;
    for (size_t i = 0; i < GetParam(); ++i) {
        blocks.push_back(constantBlock(512, 0.1));
    }
    AditiveMix mix(kGain);
    EXPECT_EQ(mix.getGain(), kGain);
    const auto result = mix.mix(blocks);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->getSampleCount(), 512u);
    const double expected = std::tanh(kGain * 0.1 * static_cast<double>(GetParam()));
    for (const double sample : result->getSamples()) {
        ASSERT_NEAR(sample, expected, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Gains, AditiveMixGain, ::testing::Values(1, 2, 4, 16),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::to_string(info.param) + "blocks";
                         });

TEST(AditiveMix, OneFullScaleBlockSaturatesToTanhOfTheGain)
{
    AditiveMix mix(0.9);
    const auto result = mix.mix({constantBlock(512, 1.0)});
    ASSERT_TRUE(result);
    for (const double sample : result->getSamples()) {
        ASSERT_NEAR(sample, 0.7163, 1e-4);
    }
}

// A level that changed since the last block moves there in even steps, the
// last sample at the new level; a level that holds scales every sample alike.
TEST(AditiveMix, ChangedLevelsRampOverTheBlock)
{
    AditiveMix mix(1.0);
    const std::vector<double> levels{0.5, 0.25};
    const std::vector<double> previous{0.5, 0.75};
    std::vector<double> out(4);
    mix.mixInto({constantBlock(4, 0.1), constantBlock(4, 1.0)}, levels.data(), previous.data(), out.data());
    const double ramp[] = {0.625, 0.5, 0.375, 0.25};
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_NEAR(out[i], std::tanh(0.1 * 0.5 + ramp[i]), 1e-12) << i;
    }
}

TEST(AditiveMix, LoudSumsStayWithinUnity)
{
    AditiveMix mix(kGain);
    const auto result = mix.mix({constantBlock(8, 50.0), constantBlock(8, -80.0), constantBlock(8, 200.0)});
    for (const double sample : result->getSamples()) {
        EXPECT_LE(std::abs(sample), 1.0);
        EXPECT_GT(sample, 0.99);
    }
}

TEST(AditiveMix, EmptyListGivesNoBlock)
{
    AditiveMix mix(kGain);
    EXPECT_EQ(mix.mix({}), nullptr);
}

TEST(AditiveMix, LengthFollowsTheFirstBlock)
{
    AditiveMix mix(kGain);
    const double gain = kGain;

    const auto longFirst = mix.mix({constantBlock(512, 0.5), constantBlock(256, 0.25)});
    ASSERT_EQ(longFirst->getSampleCount(), 512u);
    const auto samples = longFirst->getSamples();
    ASSERT_EQ(samples.size(), 512u);
    EXPECT_NEAR(samples[0], std::tanh(gain * 0.75), 1e-12);
    EXPECT_NEAR(samples[255], std::tanh(gain * 0.75), 1e-12);
    EXPECT_NEAR(samples[256], std::tanh(gain * 0.5), 1e-12) << "past the short block only the first one counts";
    EXPECT_NEAR(samples[511], std::tanh(gain * 0.5), 1e-12);

    const auto shortFirst = mix.mix({constantBlock(256, 0.25), constantBlock(512, 0.5)});
    EXPECT_EQ(shortFirst->getSampleCount(), 256u);
    EXPECT_EQ(shortFirst->getSamples().size(), 256u);
}

// Blocks laid out lane by lane within each frame, as an instrument's voices
// hand them over: whatever the stride, the count of blocks and of frames,
// every sample is that of summing each frame's blocks, within 1e-12 of the
// magnitudes summed (the roundings of summing in another order, far below
// hearing), and every peak is each block's largest magnitude, bit for bit,
// NaN passed over.
struct LanesCase {
    size_t blocks;
    size_t stride;
    size_t frames;
};

std::ostream& operator<<(std::ostream& out, const LanesCase& c)
{
    return out << c.blocks << " blocks in " << c.stride << " lanes, " << c.frames << " frames";
}

class AditiveMixLanes : public ::testing::TestWithParam<LanesCase> {};

// Samples of every kind: signed zeros, subnormals, NaN, loud and quiet, each
// lane and frame its own.
double laneSample(size_t frame, size_t lane)
{
    switch ((frame * 7 + lane * 3) % 11) {
    case 0:
        return -0.0;
    case 1:
        return std::numeric_limits<double>::denorm_min() * static_cast<double>(frame + 1);
    case 2:
        return lane == 2 ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    default:
        return std::sin(static_cast<double>(frame * 31 + lane * 17)) * (1.0 + static_cast<double>(lane % 4));
    }
}

TEST_P(AditiveMixLanes, MixesEachFrameBlockByBlockAndPeaksEachBlock)
{
    const LanesCase& param = GetParam();
    std::vector<double> samples(param.frames * param.stride, 12345.0);
    for (size_t i = 0; i < param.frames; ++i) {
        for (size_t lane = 0; lane < param.blocks; ++lane) {
            samples[i * param.stride + lane] = laneSample(i, lane);
        }
    }
    const double gain = kGain;
    std::vector<double> expected(param.frames);
    std::vector<double> scale(param.frames);
    std::vector<double> expectedPeaks(param.blocks, 0.0);
    for (size_t i = 0; i < param.frames; ++i) {
        double sum = 0.0;
        for (size_t lane = 0; lane < param.blocks; ++lane) {
            const double sample = samples[i * param.stride + lane];
            sum += gain * sample;
            scale[i] += std::abs(gain * sample);
            expectedPeaks[lane] = std::abs(sample) > expectedPeaks[lane] ? std::abs(sample) : expectedPeaks[lane];
        }
        expected[i] = Engine::Util::hyperbolicTangent(sum);
    }

    AditiveMix mix(kGain);
    std::vector<double> out(param.frames, 99.0);
    std::vector<double> peaks(param.blocks, 99.0);
    mix.mixLanes(samples.data(), param.blocks, param.stride, param.frames, out.data(), peaks.data());
    for (size_t i = 0; i < param.frames; ++i) {
        // The clip's slope is at most 1: it narrows a difference of sums.
        EXPECT_TRUE(TestSupport::agreeUpToRounding(out[i], expected[i])
                    || std::abs(out[i] - expected[i]) <= 1e-12 * scale[i])
            << "frame " << i << ": " << out[i] << " instead of " << expected[i];
    }
    for (size_t lane = 0; lane < param.blocks; ++lane) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(peaks[lane]), std::bit_cast<std::uint64_t>(expectedPeaks[lane]))
            << "block " << lane << ": " << peaks[lane] << " instead of " << expectedPeaks[lane];
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, AditiveMixLanes,
                         ::testing::Values(LanesCase{1, 1, 37}, LanesCase{1, 1, 512}, LanesCase{3, 8, 29},
                                           LanesCase{8, 8, 64}, LanesCase{9, 16, 45}, LanesCase{16, 16, 512},
                                           LanesCase{5, 7, 40}, LanesCase{20, 24, 19}, LanesCase{16, 16, 3}));

} // namespace
