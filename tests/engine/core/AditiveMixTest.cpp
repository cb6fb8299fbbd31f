#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/AditiveMix.hpp"

using Engine::Core::AditiveMix;
using Engine::Signal::AudioSignal;

namespace {

std::shared_ptr<AudioSignal> constantBlock(size_t length, double value)
{
    return std::make_shared<AudioSignal>(std::vector<double>(length, value), length);
}

struct GainCase {
    size_t blocks;
    double gain;
};

class AditiveMixGain : public ::testing::TestWithParam<GainCase> {};

TEST_P(AditiveMixGain, ScalesTheSumByPointNineOverRootNAndSoftClips)
{
    const GainCase& param = GetParam();
    std::vector<std::shared_ptr<AudioSignal>> blocks;
    for (size_t i = 0; i < param.blocks; ++i) {
        blocks.push_back(constantBlock(512, 0.1));
    }
    AditiveMix mix;
    const auto result = mix.mix(blocks);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->getSampleCount(), 512u);
    const double expected = std::tanh(param.gain * 0.1 * static_cast<double>(param.blocks));
    for (const double sample : result->getSamples()) {
        ASSERT_NEAR(sample, expected, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Gains, AditiveMixGain,
                         ::testing::Values(GainCase{1, 0.9}, GainCase{2, 0.9 / std::sqrt(2.0)}, GainCase{4, 0.45},
                                           GainCase{16, 0.225}),
                         [](const ::testing::TestParamInfo<GainCase>& info) {
                             return std::to_string(info.param.blocks) + "blocks";
                         });

TEST(AditiveMix, OneFullScaleBlockSaturatesToTanhOfPointNine)
{
    AditiveMix mix;
    const auto result = mix.mix({constantBlock(512, 1.0)});
    ASSERT_TRUE(result);
    for (const double sample : result->getSamples()) {
        ASSERT_NEAR(sample, 0.7163, 1e-4);
    }
}

TEST(AditiveMix, LoudSumsStayWithinUnity)
{
    AditiveMix mix;
    const auto result = mix.mix({constantBlock(8, 50.0), constantBlock(8, -80.0), constantBlock(8, 200.0)});
    for (const double sample : result->getSamples()) {
        EXPECT_LE(std::abs(sample), 1.0);
        EXPECT_GT(sample, 0.99);
    }
}

TEST(AditiveMix, EmptyListGivesNoBlock)
{
    AditiveMix mix;
    EXPECT_EQ(mix.mix({}), nullptr);
}

TEST(AditiveMix, LengthFollowsTheFirstBlock)
{
    AditiveMix mix;
    const double gain = 0.9 / std::sqrt(2.0);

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

} // namespace
