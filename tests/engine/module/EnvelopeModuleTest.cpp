/*
 * Checks the envelope module's attack, decay, sustain and release curve one block at a time, and
 * checks that stepping several voices side by side through processVoices matches stepping each
 * voice alone. run sets the block length and gate in a fresh context, processes once and returns
 * the last control block sent on "out". param gives write access to the module's double
 * parameters. The message tests build the module through a message loop and check set_param and
 * get_module_info against the defaults: attack 0, decay 1, sustain 0 and release 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/voice/VoiceKernel.hpp"
#include "engine/core/voice/VoiceLanes.hpp"
#include "engine/module/EnvelopeModule.hpp"
#include "engine/module/LaneGateScripts.hpp"
#include "engine/module/ModuleTestHarness.hpp"
#include "engine/module/Param.hpp"

namespace {

using Engine::Module::EnvelopeModule;
using Engine::Module::Param;
using ModuleTest::json;

// Matches AudioContext's default sample rate, which run leaves unchanged, so one second is kRate
// frames in every expected position below.
constexpr int kRate = 44100;

double& param(EnvelopeModule& envelope, const std::string& name)
{
    return std::dynamic_pointer_cast<Param<double>>(envelope.getParam(name))->value;
}

std::vector<double> run(EnvelopeModule& envelope, int frames, bool gate)
{
    AudioContext context;
    context.bufferSize = frames;
    context.gate = gate;
    envelope.process(context);
    return ModuleTest::lastControl(envelope, "out");
}

TEST(EnvelopeModuleTest, TheDefaultsJumpToOneFallOverASecondAndStopAtOnce)
{
    EnvelopeModule envelope("envelope_1");
    // With the defaults, the zero attack gives 1.0 on the first sample, the one-second decay is
    // near 0.5 at half a second and reaches the zero sustain by frame 44,100, and release 0 drops
    // to 0 and Idle on the first ungated block.
    const std::vector<double> held = run(envelope, kRate + 10, true);
    EXPECT_EQ(held[0], 1.0);
    EXPECT_NEAR(held[kRate / 2], 0.5, 1e-3);
    EXPECT_EQ(held[kRate + 5], 0.0);
    EXPECT_EQ(envelope.getStage(), EnvelopeModule::Sustain);
    EXPECT_EQ(run(envelope, 4, false), std::vector<double>(4, 0.0));
    EXPECT_EQ(envelope.getStage(), EnvelopeModule::Idle);
}

TEST(EnvelopeModuleTest, RampsRiseAndFallLinearly)
{
    struct Case {
        const char* name;
        double attack;
        double decay;
        double sustain;
        size_t frame;
        double level;
    };
    // A 0.5 s attack lasts 22,050 frames and each frame already counts itself, so frame 0 is
    // 1/22,050, frame 11,024 is 11,025/22,050 = 0.5 and frame 22,049 is 1.0. With no attack, the
    // decay from 1 toward 0.5 over 1 s is 1 − 0.5 × 22,050/44,100 = 0.75 at frame 22,050, and a
    // 0.1 s decay ends well before frame 4,500.
    const Case cases[] = {
        {"first attack sample", 0.5, 1.0, 0.0, 0, 1.0 / 22050.0},
        {"half the attack", 0.5, 1.0, 0.0, 11024, 0.5},
        {"end of the attack", 0.5, 1.0, 0.0, 22049, 1.0},
        {"half the decay to 0.5", 0.0, 1.0, 0.5, 22050, 0.75},
        {"sustain reached", 0.0, 0.1, 0.5, 4500, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvelopeModule envelope("envelope_1");
        param(envelope, "attack") = c.attack;
        param(envelope, "decay") = c.decay;
        param(envelope, "sustain") = c.sustain;
        EXPECT_NEAR(run(envelope, kRate, true)[c.frame], c.level, 1e-9);
    }
}

TEST(EnvelopeModuleTest, TheAttackSwitchesToDecayWhenItReachesOne)
{
    EnvelopeModule envelope("envelope_1");
    param(envelope, "attack") = 0.5;
    run(envelope, 22049, true);
    EXPECT_EQ(envelope.getStage(), EnvelopeModule::Attack);
    // Within a sample or two of 22,050, as the seconds add up.
    const std::vector<double> out = run(envelope, 2, true);
    EXPECT_TRUE(out[0] == 1.0 || out[1] == 1.0);
    EXPECT_EQ(envelope.getStage(), EnvelopeModule::Decay);
}

TEST(EnvelopeModuleTest, AReleaseFallsLinearlyFromTheLevelReached)
{
    EnvelopeModule envelope("envelope_1");
    param(envelope, "attack") = 1.0;
    param(envelope, "release") = 1.0;
    // A 1 s attack stands at about 0.25 after 11,025 frames.
    const double reached = run(envelope, kRate / 4, true).back();
    ASSERT_NEAR(reached, 0.25, 1e-4);
    const std::vector<double> released = run(envelope, kRate + 10, false);
    // The release falls from the reached level to 0 over its 1 s, so after 22,050 released frames,
    // at index 22,049, it is at half that level.
    EXPECT_NEAR(released[kRate / 2 - 1], reached / 2, 1e-6);
    EXPECT_EQ(released[kRate + 5], 0.0);
    EXPECT_EQ(envelope.getStage(), EnvelopeModule::Idle);
}

TEST(EnvelopeModuleTest, AGateOnDuringAReleaseLeavesItRunning)
{
    EnvelopeModule envelope("envelope_1");
    param(envelope, "release") = 1.0;
    run(envelope, 10, true);
    const double start = run(envelope, 10, false).back();
    // Gating on again during a release does not restart the attack: the level keeps falling and
    // the stage stays Release.
    const std::vector<double> out = run(envelope, 10, true);
    EXPECT_LT(out[0], start);
    EXPECT_EQ(envelope.getStage(), EnvelopeModule::Release);
}

// Voices' curves stepped side by side are each voice's curve alone, whatever
// their gates do: held, released mid-attack, back on during the release,
// starting late; with timed and with instant segments.
TEST(EnvelopeModuleTest, VoicesSideBySideGiveEachVoiceItsCurveAlone)
{
    constexpr size_t kFrames = 64;
    constexpr int kBlocks = 24;
    const auto& gateScripts = TestSupport::kLaneGateScripts;
    using Shape = TestSupport::EnvelopeShape;
    // Three shapes: every segment timed, every segment instant, and a 1 s decay to 0 with instant
    // attack and release.
    for (const Shape shape : {Shape{0.003, 0.002, 0.4, 0.004}, Shape{0.0, 0.0, 0.3, 0.0}, Shape{0.0, 1.0, 0.0, 0.0}}) {
        for (const size_t voices : {size_t{1}, size_t{3}, gateScripts.size()}) {
            SCOPED_TRACE(std::to_string(shape.attack) + " " + std::to_string(voices));
            EnvelopeModule prototype("envelope_1");
            param(prototype, "attack") = shape.attack;
            param(prototype, "decay") = shape.decay;
            param(prototype, "sustain") = shape.sustain;
            param(prototype, "release") = shape.release;
            std::vector<std::unique_ptr<EnvelopeModule>> alone;
            std::vector<std::unique_ptr<EnvelopeModule>> together;
            std::vector<EnvelopeModule*> lanes;
            for (size_t v = 0; v < voices; ++v) {
                // Each voice gets two clones of one prototype, one stepped alone and one stepped
                // inside processVoices, so both start from the same parameters and state.
                alone.emplace_back(dynamic_cast<EnvelopeModule*>(prototype.clone()));
                together.emplace_back(dynamic_cast<EnvelopeModule*>(prototype.clone()));
                lanes.push_back(together.back().get());
            }
            const size_t stride = Engine::Core::laneStride(voices);
            for (int block = 0; block < kBlocks; ++block) {
                bool gates[Engine::Core::kMaxVoiceLanes] = {};
                std::vector<std::vector<double>> expected;
                for (size_t v = 0; v < voices; ++v) {
                    const std::vector<int>& script = gateScripts[v];
                    // A script shorter than kBlocks repeats its last gate value for the remaining
                    // blocks.
                    gates[v] = script[std::min(static_cast<size_t>(block), script.size() - 1)] != 0;
                    expected.push_back(run(*alone[v], static_cast<int>(kFrames), gates[v]));
                }
                // The output is interleaved by lane: frame i of voice v sits at i * stride + v,
                // which is where the loop below reads it.
                std::vector<double> output(kFrames * stride, 0.0);
                std::vector<double> frequencies(stride, 440.0);
                const Engine::Core::LaneBlocks blocks{
                    frequencies.data(), gates, {nullptr, nullptr}, 0, nullptr, output.data(), kFrames, stride, kRate};
                EnvelopeModule::processVoices(lanes, blocks);
                for (size_t v = 0; v < voices; ++v) {
                    for (size_t i = 0; i < kFrames; ++i) {
                        // Exact equality, not a tolerance: the side-by-side path must give each
                        // voice the very same samples, stage and level.
                        ASSERT_EQ(output[i * stride + v], expected[v][i]) << "block " << block << ", voice " << v;
                    }
                    ASSERT_EQ(lanes[v]->getStage(), alone[v]->getStage()) << "block " << block << ", voice " << v;
                    ASSERT_EQ(lanes[v]->getLevel(), alone[v]->getLevel()) << "block " << block << ", voice " << v;
                }
            }
        }
    }
}

TEST(EnvelopeModuleTest, ACloneContinuesFromTheSameStageLevelAndTime)
{
    EnvelopeModule envelope("envelope_1");
    param(envelope, "attack") = 1.0;
    run(envelope, 1000, true);
    const std::unique_ptr<EnvelopeModule> copy(dynamic_cast<EnvelopeModule*>(envelope.clone()));
    // The clone, taken partway into a 1 s attack, yields the same next five samples as the
    // original.
    EXPECT_EQ(run(*copy, 5, true), run(envelope, 5, true));
    param(envelope, "sustain") = 0.3;
    // Parameters are shared, so a change on the original shows in the copy.
    EXPECT_EQ(param(*copy, "sustain"), 0.3);
}

TEST(EnvelopeModuleTest, TheDefaultConstructorNamesTheModule)
{
    EXPECT_EQ(EnvelopeModule().getName(), "EnvelopeModule");
}

class EnvelopeModuleMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = loop.create("envelope");
        envelope = std::dynamic_pointer_cast<EnvelopeModule>(module);
        ASSERT_NE(envelope, nullptr);
    }

    bool setParams(const json& parameters)
    {
        return loop.deliver("set_param", {{"module_name", envelope->getName()}, {"parameters", parameters}});
    }

    ModuleTest::MessageLoop loop;
    std::shared_ptr<Engine::Module::IModule> module;
    std::shared_ptr<EnvelopeModule> envelope;
};

TEST_F(EnvelopeModuleMessageTest, SetParamTakesTheFourNumbers)
{
    // Integer and unsigned values are taken as doubles, and an unknown member is ignored.
    ASSERT_TRUE(setParams({{"attack", 1}, {"decay", 0.5}, {"sustain", 0.25}, {"release", 2U}, {"other", "x"}}));
    EXPECT_EQ(param(*envelope, "attack"), 1.0);
    EXPECT_EQ(param(*envelope, "decay"), 0.5);
    EXPECT_EQ(param(*envelope, "sustain"), 0.25);
    EXPECT_EQ(param(*envelope, "release"), 2.0);
}

TEST_F(EnvelopeModuleMessageTest, SetParamAppliesMembersUpToATypeError)
{
    // attack is applied before decay's string throws; decay and the later sustain keep their
    // defaults.
    EXPECT_THROW(setParams({{"attack", 0.2}, {"decay", "x"}, {"sustain", 0.9}}), json::type_error);
    EXPECT_EQ(param(*envelope, "attack"), 0.2);
    EXPECT_EQ(param(*envelope, "decay"), 1.0);
    EXPECT_EQ(param(*envelope, "sustain"), 0.0);
}

TEST_F(EnvelopeModuleMessageTest, GetModuleInfoReportsTheFourValues)
{
    // The bare type name does not match the created module's name, so delivery succeeds but no
    // reply is sent.
    ASSERT_TRUE(loop.deliver("get_module_info", {{"module_name", "envelope"}}));
    EXPECT_TRUE(loop.replies.sent.empty());
    ASSERT_TRUE(loop.deliver("get_module_info", {{"module_name", envelope->getName()}}));
    ASSERT_EQ(loop.replies.sent.size(), 1U);
    EXPECT_EQ(loop.replies.sent[0],
              json({{"type", "module_info"},
                    {"module_name", envelope->getName()},
                    {"parameters", {{"attack", 0.0}, {"decay", 1.0}, {"sustain", 0.0}, {"release", 0.0}}}}));
}

} // namespace
