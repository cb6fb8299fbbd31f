/*
 * Tests ADSRModule, an envelope that scales its "in" audio by a level moving through the Idle,
 * Attack, Decay, Sustain and Release stages under the context's gate. Single-module tests push one
 * block into "in", call process and read "out". Lane tests run clones through the static
 * silentVoices and processVoices over interleaved LaneBlocks and compare them with the same clones
 * run alone. A message fixture creates the module through ModuleTest::MessageLoop. It checks how
 * ModuleUpdated and get_module_info are handled: clamping, name matching, and handler removal once
 * the module is destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/voice/VoiceKernel.hpp"
#include "engine/core/voice/VoiceLanes.hpp"
#include "engine/module/ADSRModule.hpp"
#include "engine/module/LaneGateScripts.hpp"
#include "engine/module/ModuleTestHarness.hpp"
#include "engine/module/Param.hpp"

namespace {

using Engine::Module::ADSRModule;
using Engine::Module::Param;
using ModuleTest::json;

// Sample rate used for the expected stage lengths and passed to the lane blocks. The single-module
// timing checks rely on the default context running at this rate.
constexpr int kRate = 44100;

// The cast yields null for a name that is missing or not a Param<double>, so only existing double
// parameters may be named.
void setParam(ADSRModule& adsr, const std::string& name, double value)
{
    std::dynamic_pointer_cast<Param<double>>(adsr.getParam(name))->value = value;
}

double param(const ADSRModule& adsr, const std::string& name)
{
    return std::dynamic_pointer_cast<Param<double>>(adsr.getParam(name))->value;
}

// One block of `frames` ones through the envelope: the output is the level.
std::vector<double> levels(ADSRModule& adsr, int frames, bool gate)
{
    AudioContext context;
    context.bufferSize = frames;
    context.gate = gate;
    // An input of ones makes each output sample equal the envelope level at that sample.
    ModuleTest::pushAudio(adsr, "in", std::vector<double>(static_cast<size_t>(frames), 1.0));
    adsr.process(context);
    return ModuleTest::lastAudio(adsr, "out");
}

TEST(ADSRModuleTest, WithoutInputTheBlockIsSilentWhateverTheGate)
{
    ADSRModule adsr("adsr_1");
    for (const bool gate : {true, false}) {
        AudioContext context;
        context.gate = gate;
        // With nothing pushed, the default block of 512 samples comes out as zeros whether the
        // gate is on or off.
        adsr.process(context);
        EXPECT_EQ(ModuleTest::lastAudio(adsr, "out"), std::vector<double>(512, 0.0));
    }
}

TEST(ADSRModuleTest, AShortInputBlockCountsItsMissingSamplesAsZeros)
{
    ADSRModule adsr("adsr_1");
    setParam(adsr, "attack", 0.0);
    AudioContext context;
    context.bufferSize = 8;
    context.gate = true;
    ModuleTest::pushAudio(adsr, "in", {0.5, 0.5, 0.5});
    // Attack 0 puts the level at 1 on the first sample, so out[0] equals the input of 0.5. Samples
    // 3 to 7 had no input and come out 0.
    adsr.process(context);
    const std::vector<double> out = ModuleTest::lastAudio(adsr, "out");
    ASSERT_EQ(out.size(), 8U);
    EXPECT_DOUBLE_EQ(out[0], 0.5);
    EXPECT_EQ(std::vector<double>(out.begin() + 3, out.end()), std::vector<double>(5, 0.0));
}

// Samples from the first one given until the stage ends.
struct StageCase {
    const char* name;
    double attack;
    double release;
    double minSeconds; // of the stage's nominal time
    double maxSeconds;
};

TEST(ADSRModuleTest, AttackAndReleaseLastAboutTheirTimes)
{
    const StageCase cases[] = {
        {"attack 10 ms", 0.01, 0.0, 0.99, 1.01},
        {"attack 100 ms", 0.1, 0.0, 0.99, 1.01},
        {"release 50 ms from the peak", 0.0, 0.05, 0.95, 1.0},
        {"release 200 ms from the peak", 0.0, 0.2, 0.95, 1.0},
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        ADSRModule adsr("adsr_1");
        setParam(adsr, "attack", c.attack);
        setParam(adsr, "sustain", 1.0);
        setParam(adsr, "release", c.release);
        // A case with an attack measures it with the gate on. Otherwise the envelope first reaches
        // the peak and the release is measured with the gate off.
        const bool measuringAttack = c.attack > 0.0;
        if (!measuringAttack) {
            levels(adsr, 4, true); // straight to the peak, held at sustain 1
        }
        const std::vector<double> out = levels(adsr, 2 * kRate, measuringAttack);
        size_t length = 0;
        // The stage ends on the first sample exactly at 1.0 for the attack or 0.0 for the release;
        // length counts the samples before it.
        while (length < out.size() && out[length] != (measuringAttack ? 1.0 : 0.0)) {
            ++length;
        }
        // For example, attack 0.01 gives 441 samples, so length must lie between 436.59 and
        // 446.41. Release 0.05 gives 2205, so between 2094.75 and 2206.
        const double nominal = (measuringAttack ? c.attack : c.release) * kRate;
        EXPECT_GE(static_cast<double>(length), c.minSeconds * nominal);
        EXPECT_LE(static_cast<double>(length), c.maxSeconds * nominal + 1.0);
        // With sustain 1, an attack ends straight in Sustain; a release ends in Idle.
        EXPECT_EQ(adsr.getStage(), measuringAttack ? ADSRModule::Sustain : ADSRModule::Idle);
    }
}

TEST(ADSRModuleTest, DecayFallsTowardsJustBelowSustainAndHoldsItExactly)
{
    ADSRModule adsr("adsr_1");
    setParam(adsr, "attack", 0.0);
    // The defaults used here are decay 0.1 and sustain 0.5.
    const std::vector<double> out = levels(adsr, kRate, true); // decay 0.1, sustain 0.5
    EXPECT_EQ(out[0], 1.0);
    size_t firstHeld = 1;
    // The levels fall strictly from 1.0 and stay above 0.5 until the first sample exactly at 0.5.
    // That sample must come before 4410 samples (0.1 s), and every later sample holds 0.5.
    while (out[firstHeld] != 0.5) {
        ASSERT_GT(out[firstHeld], 0.5);
        ASSERT_LT(out[firstHeld], out[firstHeld - 1]);
        ++firstHeld;
    }
    EXPECT_LT(firstHeld, static_cast<size_t>(0.1 * kRate));
    for (size_t i = firstHeld; i < out.size(); ++i) {
        ASSERT_EQ(out[i], 0.5) << i;
    }
    EXPECT_EQ(adsr.getStage(), ADSRModule::Sustain);
}

// Voices are silent through the next block, whatever their input, only
// when every one holds a level of 0 through it: sustained at a sustain of 0
// with the gate on, or idle with the gate off.
TEST(ADSRModuleTest, VoicesAreSilentOnlyWhenEveryOneHoldsALevelOfZero)
{
    using Stage = ADSRModule::Stage;
    struct Voice {
        Stage stage; // brought to it with the case's sustain
        bool gate; // in the next block
    };
    struct Case {
        const char* what;
        double sustain;
        std::vector<Voice> voices;
        bool silent;
    };
    // Sustain 0.2 and the releasing cases fail on a nonzero level. The attack cases, and a gate
    // going off from sustain, fail because the next block would move the level. An empty lane set
    // counts as not silent.
    const std::vector<Case> cases{
        {"sustained at 0", 0.0, {{Stage::Sustain, true}, {Stage::Sustain, true}}, true},
        {"sustained at 0 beside an idle voice", 0.0, {{Stage::Sustain, true}, {Stage::Idle, false}}, true},
        {"sustained at 0.2", 0.2, {{Stage::Sustain, true}}, false},
        {"about to be released", 0.0, {{Stage::Sustain, true}, {Stage::Sustain, false}}, false},
        {"idle", 0.5, {{Stage::Idle, false}}, true},
        {"idle, about to attack", 0.0, {{Stage::Idle, true}}, false},
        {"idle beside one about to attack", 0.0, {{Stage::Idle, false}, {Stage::Idle, true}}, false},
        {"attacking", 0.0, {{Stage::Attack, true}}, false},
        {"decaying to 0", 0.0, {{Stage::Decay, true}}, false},
        {"releasing", 0.5, {{Stage::Release, false}}, false},
        {"releasing, gate on again", 0.5, {{Stage::Release, true}}, false},
        {"no voices", 0.0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<ADSRModule>> voices;
        std::vector<ADSRModule*> lanes;
        bool laneGates[Engine::Core::kMaxVoiceLanes] = {};
        for (const Voice& voice : c.voices) {
            auto& adsr = *voices.emplace_back(std::make_unique<ADSRModule>("adsr_1"));
            // Only the stage under test gets a 1 s segment, so 64 samples leave the voice inside
            // it; the other segments are 0, so the voice passes straight through them.
            setParam(adsr, "attack", voice.stage == Stage::Attack ? 1.0 : 0.0);
            setParam(adsr, "decay", voice.stage == Stage::Decay ? 1.0 : 0.0);
            setParam(adsr, "sustain", c.sustain);
            setParam(adsr, "release", 1.0);
            if (voice.stage != Stage::Idle) {
                levels(adsr, 64, true);
            }
            // A release is reached by gating off a voice that has already reached sustain, with
            // the 1 s release still running after 64 samples.
            if (voice.stage == Stage::Release) {
                levels(adsr, 64, false);
            }
            ASSERT_EQ(adsr.getStage(), voice.stage);
            // Each lane's gate sits at the lane's index, matching the order the lanes are pushed.
            laneGates[lanes.size()] = voice.gate;
            lanes.push_back(&adsr);
        }
        double frequency = 440.0;
        // The block carries 64 frames, the lanes' gates and a stride from laneStride; the buffer
        // pointers are null because silentVoices only judges the next block.
        const Engine::Core::LaneBlocks blocks{
            &frequency, laneGates, {nullptr, nullptr}, 0, nullptr, nullptr, 64, Engine::Core::laneStride(lanes.size()),
            kRate};
        EXPECT_EQ(ADSRModule::silentVoices(lanes, blocks), c.silent);
    }
}

TEST(ADSRModuleTest, InstantStagesTakeEffectOnTheirFirstSample)
{
    ADSRModule adsr("adsr_1");
    setParam(adsr, "attack", 0.0);
    setParam(adsr, "release", 0.0);
    // With attack 0, the first gated sample is already at 1 and the stage has moved on to Decay.
    EXPECT_EQ(levels(adsr, 1, true)[0], 1.0);
    EXPECT_EQ(adsr.getStage(), ADSRModule::Decay);
    // With release 0, the first ungated sample is already 0 and the stage is Idle.
    EXPECT_EQ(levels(adsr, 1, false)[0], 0.0);
    EXPECT_EQ(adsr.getStage(), ADSRModule::Idle);
}

TEST(ADSRModuleTest, ReleaseDuringTheAttackStartsFromTheLevelReached)
{
    ADSRModule adsr("adsr_1");
    setParam(adsr, "attack", 1.0);
    // After 1000 samples of a 1 s attack, the level is between 0 and 0.5.
    const double reached = levels(adsr, 1000, true).back();
    ASSERT_GT(reached, 0.0);
    ASSERT_LT(reached, 0.5);
    // The release starts just below the level reached, within 10 percent, and not from the peak.
    const std::vector<double> released = levels(adsr, 2, false);
    EXPECT_LT(released[0], reached);
    EXPECT_GT(released[0], 0.9 * reached);
    EXPECT_EQ(adsr.getStage(), ADSRModule::Release);
}

TEST(ADSRModuleTest, AGateBackOnDuringTheReleaseDoesNotRestartIt)
{
    ADSRModule adsr("adsr_1");
    setParam(adsr, "attack", 0.0);
    setParam(adsr, "release", 0.01);
    levels(adsr, 100, true);
    // Ten samples into a 0.01 s release that started from sustain.
    const double releasing = levels(adsr, 10, false).back();
    const std::vector<double> out = levels(adsr, 2000, true);
    // Turning the gate back on does not restart the envelope: the first sample is still below the
    // last released level.
    EXPECT_LT(out[0], releasing);
    size_t idleAt = 0;
    // The release must reach exactly 0.0 within the 2000 samples for this scan to stop.
    while (out[idleAt] != 0.0) {
        ASSERT_LT(out[idleAt + 1], out[idleAt]) << "the release goes on falling";
        ++idleAt;
    }
    // Idle for one sample, then a new attack from 0.
    EXPECT_EQ(out[idleAt + 1], 1.0);
}

// Voices enveloped side by side give each voice the samples it gets alone,
// whatever their gates do: held, released mid-attack, back on during the
// release, starting late; with timed and with instant segments.
TEST(ADSRModuleTest, VoicesSideBySideSoundAsEachVoiceAlone)
{
    constexpr size_t kFrames = 64;
    constexpr int kBlocks = 24;
    const auto& gateScripts = TestSupport::kLaneGateScripts;
    using Shape = TestSupport::EnvelopeShape;
    // Three shapes: every segment timed, every segment instant with sustain 0.3, and a short
    // attack into sustain 0.
    for (const Shape shape :
         {Shape{0.003, 0.002, 0.5, 0.004}, Shape{0.0, 0.0, 0.3, 0.0}, Shape{0.001, 0.0, 0.0, 0.0}}) {
        // Each shape runs with 3 lanes and with one lane per gate script.
        for (const size_t voices : {size_t{3}, gateScripts.size()}) {
            SCOPED_TRACE(std::to_string(shape.attack) + " " + std::to_string(voices));
            ADSRModule prototype("adsr_1");
            setParam(prototype, "attack", shape.attack);
            setParam(prototype, "decay", shape.decay);
            setParam(prototype, "sustain", shape.sustain);
            setParam(prototype, "release", shape.release);
            std::vector<std::unique_ptr<ADSRModule>> alone;
            std::vector<std::unique_ptr<ADSRModule>> together;
            std::vector<ADSRModule*> lanes;
            for (size_t v = 0; v < voices; ++v) {
                // alone and together get separate clones of one prototype, so each pair starts
                // from the same state. Each unique_ptr takes over the raw pointer clone returns.
                alone.emplace_back(dynamic_cast<ADSRModule*>(prototype.clone()));
                together.emplace_back(dynamic_cast<ADSRModule*>(prototype.clone()));
                lanes.push_back(together.back().get());
            }
            // Lane v's sample i sits at index i * stride + v. Any lanes beyond the voice count
            // stay zero.
            const size_t stride = Engine::Core::laneStride(voices);
            for (int block = 0; block < kBlocks; ++block) {
                std::vector<double> input(kFrames * stride, 0.0);
                bool gates[Engine::Core::kMaxVoiceLanes] = {};
                std::vector<std::vector<double>> expected;
                for (size_t v = 0; v < voices; ++v) {
                    const std::vector<int>& script = gateScripts[v];
                    // A script shorter than the block count repeats its last value for the
                    // remaining blocks.
                    gates[v] = script[std::min(static_cast<size_t>(block), script.size() - 1)] != 0;
                    std::vector<double> samples(kFrames);
                    for (size_t i = 0; i < kFrames; ++i) {
                        // Each lane gets a sine offset by its index so the lanes differ, and the
                        // lone clone gets the same samples.
                        samples[i] = input[i * stride + v] = std::sin(0.1 * static_cast<double>(i + v));
                    }
                    AudioContext context;
                    context.bufferSize = static_cast<int>(kFrames);
                    context.gate = gates[v];
                    ModuleTest::pushAudio(*alone[v], "in", samples);
                    alone[v]->process(context);
                    expected.push_back(ModuleTest::lastAudio(*alone[v], "out"));
                }
                std::vector<double> output(kFrames * stride, 0.0);
                std::vector<double> frequencies(stride, 440.0);
                const Engine::Core::LaneBlocks blocks{frequencies.data(),
                                                      gates,
                                                      {input.data(), nullptr},
                                                      0,
                                                      nullptr,
                                                      output.data(),
                                                      kFrames,
                                                      stride,
                                                      kRate};
                // processVoices must match each lone clone exactly after every block: each output
                // sample, the stage and the level.
                ADSRModule::processVoices(lanes, blocks);
                for (size_t v = 0; v < voices; ++v) {
                    for (size_t i = 0; i < kFrames; ++i) {
                        ASSERT_EQ(output[i * stride + v], expected[v][i]) << "block " << block << ", voice " << v;
                    }
                    ASSERT_EQ(lanes[v]->getStage(), alone[v]->getStage()) << "block " << block << ", voice " << v;
                    ASSERT_EQ(lanes[v]->getLevel(), alone[v]->getLevel()) << "block " << block << ", voice " << v;
                }
            }
        }
    }
}

TEST(ADSRModuleTest, ACloneSharesTheParametersAndStartsIdle)
{
    ADSRModule adsr("adsr_1");
    setParam(adsr, "attack", 0.0);
    levels(adsr, 10, true);
    // The clone starts Idle at level 0 even though the source is mid-envelope.
    const std::unique_ptr<ADSRModule> copy(dynamic_cast<ADSRModule*>(adsr.clone()));
    EXPECT_EQ(copy->getStage(), ADSRModule::Idle);
    EXPECT_EQ(copy->getLevel(), 0.0);
    // The clone still shares the parameter objects, since a later change to the source shows in
    // the copy, and the same input port object.
    setParam(adsr, "sustain", 0.25);
    EXPECT_EQ(param(*copy, "sustain"), 0.25);
    EXPECT_EQ(copy->getInputPort("in"), adsr.getInputPort("in"));
}

class ADSRModuleMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Creating through the loop registers the module's handlers with the loop's dispatcher;
        // both pointers refer to the one module.
        module = loop.create("adsr");
        adsr = std::dynamic_pointer_cast<ADSRModule>(module);
        ASSERT_NE(adsr, nullptr);
    }

    ModuleTest::MessageLoop loop;
    std::shared_ptr<Engine::Module::IModule> module;
    std::shared_ptr<ADSRModule> adsr;
};

TEST_F(ADSRModuleMessageTest, ModuleUpdatedTakesTheFourValuesWithinTheirRanges)
{
    // Only the four named keys inside value are used, and "parameter" and "other" are ignored.
    // Sustain 2.5 is clamped to 1 and release -1 to 0.
    ASSERT_TRUE(
        loop.deliver("ModuleUpdated",
                     {{"module", "adsr"},
                      {"parameter", "ignored"},
                      {"value", {{"attack", 1}, {"decay", 0.25}, {"sustain", 2.5}, {"release", -1}, {"other", "x"}}}}));
    EXPECT_EQ(param(*adsr, "attack"), 1.0);
    EXPECT_EQ(param(*adsr, "decay"), 0.25);
    EXPECT_EQ(param(*adsr, "sustain"), 1.0);
    EXPECT_EQ(param(*adsr, "release"), 0.0);
    // Extreme values clamp attack to 60 and decay to 0.
    ASSERT_TRUE(loop.deliver("ModuleUpdated", {{"module", "adsr"}, {"value", {{"attack", 1e308}, {"decay", -1e308}}}}));
    EXPECT_EQ(param(*adsr, "attack"), 60.0);
    EXPECT_EQ(param(*adsr, "decay"), 0.0);
}

TEST_F(ADSRModuleMessageTest, ModuleUpdatedMatchesAnyPartOfTheName)
{
    const std::string idText = "_" + std::to_string(adsr->getId());
    struct Case {
        std::string module;
        bool taken;
    };
    // The module field matches as a case-sensitive substring of the module name, so "adsr",
    // "_<id>" and the empty string apply but "ADSR" and "osc" do not.
    const Case cases[] = {{"adsr", true}, {idText, true}, {"", true}, {"ADSR", false}, {"osc", false}};
    // Attack goes up by one for each case, so an ignored message leaves a different, earlier value
    // behind.
    double attack = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        attack += 1.0;
        ASSERT_TRUE(loop.deliver("ModuleUpdated", {{"module", c.module}, {"value", {{"attack", attack}}}}));
        EXPECT_EQ(param(*adsr, "attack") == attack, c.taken);
    }
}

TEST_F(ADSRModuleMessageTest, ATypeErrorLeavesTheValuesBeforeItApplied)
{
    // Keys are applied in turn: attack 0.2 is set before the string for decay throws
    // json::type_error, and decay keeps its default of 0.1.
    EXPECT_THROW(loop.deliver("ModuleUpdated", {{"module", "adsr"}, {"value", {{"attack", 0.2}, {"decay", "slow"}}}}),
                 json::type_error);
    EXPECT_EQ(param(*adsr, "attack"), 0.2);
    EXPECT_EQ(param(*adsr, "decay"), 0.1);
}

TEST_F(ADSRModuleMessageTest, ModuleUpdatedWithoutAStringModuleIsIgnoredOrRefused)
{
    // A message without a module key, or with a value that is not an object, is ignored and attack
    // keeps its default of 0.1. A non-string module throws type_error.
    ASSERT_TRUE(loop.deliver("ModuleUpdated", {{"value", {{"attack", 3.0}}}}));
    ASSERT_TRUE(loop.deliver("ModuleUpdated", {{"module", "adsr"}, {"value", 3.0}}));
    EXPECT_EQ(param(*adsr, "attack"), 0.1);
    EXPECT_THROW(loop.deliver("ModuleUpdated", {{"module", 7}, {"value", {{"attack", 3.0}}}}), json::type_error);
}

TEST_F(ADSRModuleMessageTest, GetModuleInfoRepliesFlatToItsExactNameOnly)
{
    // A number, a name that differs only in case, and a partial name all get no reply.
    for (const json& name : {json(7), json("ADSR_" + std::to_string(adsr->getId())), json("adsr")}) {
        ASSERT_TRUE(loop.deliver("get_module_info", {{"module_name", name}}));
    }
    EXPECT_TRUE(loop.replies.sent.empty());

    ASSERT_TRUE(loop.deliver("get_module_info", {{"module_name", adsr->getName()}}));
    ASSERT_EQ(loop.replies.sent.size(), 1U);
    // Only the exact full name gets a reply: a flat object with the four parameters at their
    // defaults.
    EXPECT_EQ(loop.replies.sent[0],
              json({{"type", "module_info"},
                    {"module_name", adsr->getName()},
                    {"parameters", {{"attack", 0.1}, {"decay", 0.1}, {"sustain", 0.5}, {"release", 0.5}}}}));
}

// A second module keeps "get_module_info" handled once the first is gone.
TEST_F(ADSRModuleMessageTest, HandlersStopReachingTheModuleOnceItIsGoneAndGoWithIt)
{
    const auto other = loop.create("adsr");
    const std::size_t withBoth = loop.dispatcher.handlerCount();
    const std::string goneName = module->getName();
    // Both references must be dropped for the module to be destroyed. The handler count then
    // falls, and a request for its name is handled without a reply.
    adsr.reset();
    module.reset();
    EXPECT_LT(loop.dispatcher.handlerCount(), withBoth) << "the module's handlers stay after it";
    EXPECT_TRUE(loop.deliver("get_module_info", {{"module_name", goneName}}));
    EXPECT_TRUE(loop.replies.sent.empty());
}

} // namespace
