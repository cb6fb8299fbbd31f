/*
 * Tests for MixModule, the mixer that sums one queued audio block per input, scales each by its
 * level and shapes the sum with tanh(kInputGain * sum). Mixers come from the factory, from the
 * constructor, or from engineMixer, which calls setInputCount(8) and then createPorts on a
 * two-input mixer. The tests cover port layout, handing inputs out and taking them back, clamping
 * and ramping of levels, and passes with no audio. The MixModuleMessages fixture also checks the
 * get_module_info and set_param messages, delivered through a LoopbackDispatcher.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "engine/module/MixModule.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/SignalType.hpp"
#include "support/LoopbackDispatcher.hpp"

using Engine::Module::MixModule;
using Engine::Signal::AudioSignal;
using nlohmann::json;
using TestSupport::LoopbackDispatcher;

namespace {

// Returns a block of length samples, each equal to value, so any one output sample shows the whole
// block's gain.
std::shared_ptr<AudioSignal> constantBlock(double value, size_t length = 512)
{
    return std::make_shared<AudioSignal>(std::vector<double>(length, value), length);
}

// Returns null if output 0 has sent nothing yet or its last signal is not an AudioSignal, because
// dynamic_pointer_cast yields null on a type mismatch.
std::shared_ptr<AudioSignal> lastBlock(const MixModule& mixer)
{
    return std::dynamic_pointer_cast<AudioSignal>(mixer.getOutputs()[0]->getLastSignal());
}

// The engine's mixer: made with two inputs, then given eight more.
std::shared_ptr<MixModule> engineMixer()
{
    // createPorts appends to the two ports the constructor made. The tests expect 10 inputs and
    // levels and 2 outputs, with names restarting at in0.
    auto mixer = std::make_shared<MixModule>("mix_2");
    mixer->setInputCount(8);
    mixer->createPorts();
    return mixer;
}

// The factory mixer starts with every level at 0.5, and getParam("input1level") returns the same
// object as getLevels()[1].
TEST(MixModule, FactoryMixerHasOneOutputTwoInputsAndTheirLevels)
{
    EventDispatcher dispatcher(nullptr, nullptr);
    const auto module = ModuleFactory::getInstance().create("mix", &dispatcher);
    const auto mixer = std::dynamic_pointer_cast<MixModule>(module);
    ASSERT_NE(mixer, nullptr);
    ASSERT_EQ(mixer->getOutputs().size(), 1u);
    EXPECT_EQ(mixer->getOutputs()[0]->getName(), "out");
    ASSERT_EQ(mixer->getInputs().size(), 2u);
    EXPECT_EQ(mixer->getInputs()[1]->getName(), "in1");
    ASSERT_EQ(mixer->getLevels().size(), 2u);
    EXPECT_EQ(mixer->getParam("input1level"), mixer->getLevels()[1]);
    EXPECT_EQ(mixer->getLevels()[1]->value, 0.5);
    EXPECT_EQ(mixer->getInputCount(), 2u);
}

TEST(MixModule, EngineMixerAppendsAndHandsOutEveryInputOnce)
{
    const auto mixer = engineMixer();
    EXPECT_EQ(mixer->getOutputs().size(), 2u);
    ASSERT_EQ(mixer->getInputs().size(), 10u);
    ASSERT_EQ(mixer->getLevels().size(), 10u);

    // The constructor's in0 and in1 come first, then the eight appended ports in0 to in7, so names
    // repeat and only the position tells inputs apart.
    const std::vector<std::string> expected = {"in0", "in1", "in0", "in1", "in2", "in3", "in4", "in5", "in6", "in7"};
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto input = mixer->getNextFreeInput();
        ASSERT_NE(input, nullptr) << "call " << i;
        EXPECT_EQ(input, mixer->getInputs()[i]);
        EXPECT_EQ(input->getName(), expected[i]);
    }
    // Once all ten are handed out, every further call returns null rather than wrapping around.
    EXPECT_EQ(mixer->getNextFreeInput(), nullptr);
    EXPECT_EQ(mixer->getNextFreeInput(), nullptr);
}

// taken[7] is released before taken[2], yet taken[2] is handed out first. A double release or a
// foreign port adds nothing, so exactly two inputs come back.
TEST(MixModule, AnInputGivenBackIsHandedOutAgainBeforeTheRest)
{
    const auto mixer = engineMixer();
    std::vector<std::shared_ptr<Engine::Port::InputPort>> taken;
    for (int i = 0; i < 10; ++i) {
        taken.push_back(mixer->getNextFreeInput());
    }
    EXPECT_FALSE(mixer->hasFreeInput());
    taken[2]->push(std::make_shared<Engine::Signal::AudioSignal>(std::vector<double>(4, 0.5), 4));
    mixer->releaseInput(taken[7]);
    mixer->releaseInput(taken[2]);
    mixer->releaseInput(taken[2]); // twice: once
    // A port with a matching name but not owned by the mixer is ignored; otherwise a third input
    // would be handed out below.
    mixer->releaseInput(std::make_shared<Engine::Port::InputPort>("in0", Engine::Signal::SignalType::Audio));
    EXPECT_TRUE(mixer->hasFreeInput());
    EXPECT_TRUE(taken[2]->isEmpty()) << "what the last instrument left queued is dropped";
    EXPECT_EQ(mixer->getNextFreeInput(), taken[2]);
    EXPECT_EQ(mixer->getNextFreeInput(), taken[7]);
    EXPECT_EQ(mixer->getNextFreeInput(), nullptr);
    EXPECT_FALSE(mixer->hasFreeInput());
}

// level is the value stored in the parameter; appliedGain is the gain expected in the output once
// level is clamped to the range 0 to 1.
struct LevelCase {
    double level;
    double appliedGain;
};

class MixModuleLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(MixModuleLevel, IsClampedWhenAppliedAndStoredAsGiven)
{
    MixModule mixer("mix_1");
    mixer.getLevels()[0]->value = GetParam().level;
    mixer.getInputs()[0]->push(constantBlock(0.5));
    AudioContext context;
    mixer.process(context);

    const auto out = lastBlock(mixer);
    ASSERT_NE(out, nullptr);
    // For level 1.7 the gain is 1, so every sample is tanh(kInputGain * 0.5). For level -0.2 the
    // gain is 0, so every sample is tanh(0) = 0.
    const double expected = std::tanh(MixModule::kInputGain * 0.5 * GetParam().appliedGain);
    for (const double sample : out->getSamples()) {
        ASSERT_NEAR(sample, expected, 1e-12);
    }
    EXPECT_EQ(mixer.getLevels()[0]->value, GetParam().level);
}

INSTANTIATE_TEST_SUITE_P(Levels, MixModuleLevel,
                         ::testing::Values(LevelCase{0.5, 0.5}, LevelCase{1.7, 1.0}, LevelCase{-0.2, 0.0},
                                           LevelCase{1.0, 1.0}, LevelCase{0.0, 0.0}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                             std::ostringstream name;
                             name << (info.param.level < 0 ? "minus" : "") << std::abs(info.param.level);
                             std::string text = name.str();
                             std::replace(text.begin(), text.end(), '.', '_');
                             return "level" + text;
                         });

// Input 0 queues two blocks and input 1 one. The first pass takes only the front block of each and
// applies tanh once to the weighted sum: tanh(g * (0.4 * 0.5 + 0.2 * 1.0)).
TEST(MixModule, MixesOneBlockPerInputPerPass)
{
    MixModule mixer("mix_1");
    mixer.getLevels()[1]->value = 1.0;
    mixer.getInputs()[0]->push(constantBlock(0.4));
    mixer.getInputs()[0]->push(constantBlock(0.8));
    mixer.getInputs()[1]->push(constantBlock(0.2));
    AudioContext context;

    mixer.process(context);
    const double gain = MixModule::kInputGain;
    EXPECT_NEAR(lastBlock(mixer)->getSamples()[0], std::tanh(gain * (0.4 * 0.5 + 0.2)), 1e-12);

    mixer.process(context); // only the older block's successor is left
    EXPECT_NEAR(lastBlock(mixer)->getSamples()[0], std::tanh(gain * 0.8 * 0.5), 1e-12);
}

// An input's share of the output does not depend on the other inputs: one
// that is silent, one that sends nothing, or one taken back.
TEST(MixModule, AnInputsLevelHoldsWhateverTheOtherInputsDo)
{
    struct Case {
        const char* others;
        std::vector<double> otherBlocks; // one block of this value per other input
    };
    // The first case, with input 0 alone, sets the reference sample, and every later case must
    // match it exactly.
    const Case cases[]
        = {{"alone", {}}, {"beside a silent input", {0.0}}, {"beside five silent inputs", {0, 0, 0, 0, 0}}};
    // NAN marks that no reference has been taken yet; std::isnan detects it because NAN never
    // compares equal to itself.
    double alone = NAN;
    for (const Case& c : cases) {
        // The second constructor argument sets the input count. The widest case indexes inputs 0
        // to 5.
        MixModule mixer("mix_1", 8);
        mixer.getInputs()[0]->push(constantBlock(0.4));
        for (size_t k = 0; k < c.otherBlocks.size(); ++k) {
            mixer.getInputs()[k + 1]->push(constantBlock(c.otherBlocks[k]));
        }
        AudioContext context;
        mixer.process(context);
        const double sample = lastBlock(mixer)->getSamples()[0];
        if (std::isnan(alone)) {
            alone = sample;
        }
        // Exact equality shows silent inputs add exactly zero and the sum is not divided by the
        // number of active inputs.
        EXPECT_EQ(sample, alone) << c.others;
    }
}

// The first pass settles the default level of 0.5. The change to 1.0 is then spread over the
// second block, rising strictly from just above the old output to tanh(g * 0.4) at its last
// sample.
TEST(MixModule, ALevelChangeIsRampedOverTheNextBlock)
{
    MixModule mixer("mix_1");
    AudioContext context;
    mixer.getInputs()[0]->push(constantBlock(0.4));
    mixer.process(context);
    mixer.getLevels()[0]->value = 1.0;
    mixer.getInputs()[0]->push(constantBlock(0.4));
    mixer.process(context);
    const std::vector<double> ramped = lastBlock(mixer)->getSamples();
    const double gain = MixModule::kInputGain;
    EXPECT_GT(ramped.front(), std::tanh(gain * 0.4 * 0.5));
    EXPECT_LT(ramped.front(), std::tanh(gain * 0.4 * 0.5) + 0.01) << "no step at the block's edge";
    EXPECT_NEAR(ramped.back(), std::tanh(gain * 0.4), 1e-12);
    for (size_t i = 1; i < ramped.size(); ++i) {
        ASSERT_GT(ramped[i], ramped[i - 1]) << i;
    }
    mixer.getInputs()[0]->push(constantBlock(0.4));
    mixer.process(context);
    EXPECT_NEAR(lastBlock(mixer)->getSamples().front(), std::tanh(gain * 0.4), 1e-12) << "then it holds";
}

// After one audio pass, a pass where only an event arrives must leave the last block untouched and
// send nothing downstream.
TEST(MixModule, PassWithoutAudioSendsNothing)
{
    MixModule mixer("mix_1");
    mixer.getInputs()[0]->push(constantBlock(0.4));
    AudioContext context;
    mixer.process(context);
    const auto previous = lastBlock(mixer);
    ASSERT_NE(previous, nullptr);

    // The listener is connected only after the first pass, so anything it receives could come only
    // from the event-only pass.
    auto listener = std::make_shared<Engine::Port::InputPort>("AudioIn", Engine::Signal::SignalType::Audio);
    mixer.getOutputs()[0]->connect(listener);
    mixer.getInputs()[1]->push(std::make_shared<Engine::Signal::EventSignal>(0, 60, 100));
    mixer.process(context);
    EXPECT_EQ(lastBlock(mixer), previous);
    EXPECT_EQ(listener->receive(), nullptr);
    EXPECT_EQ(mixer.getInputs()[1]->receive(), nullptr) << "a non-audio signal is taken and dropped";
}

// The clone's level objects and input ports are the same objects as the original's, so a change
// made through either module shows in both.
TEST(MixModule, ClonesShareLevelsAndPorts)
{
    MixModule mixer("mix_1");
    std::unique_ptr<Engine::Module::IModule> copy(mixer.clone());
    auto& copiedMixer = dynamic_cast<MixModule&>(*copy);
    copiedMixer.getLevels()[0]->value = 0.9;
    EXPECT_EQ(mixer.getLevels()[0]->value, 0.9);
    EXPECT_EQ(copiedMixer.getInputs()[0], mixer.getInputs()[0]);
}

// The fixture builds the same ten-input mixer as engineMixer, but through the factory, so its
// messages flow through loopback.dispatcher.
class MixModuleMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        mixer = std::dynamic_pointer_cast<MixModule>(ModuleFactory::getInstance().create("mix", &loopback.dispatcher));
        ASSERT_NE(mixer, nullptr);
        mixer->setInputCount(8);
        mixer->createPorts();
    }

    LoopbackDispatcher loopback;
    std::shared_ptr<MixModule> mixer;
};

// Levels are reported under input<position>level for positions 0 to 9, as floats and unclamped.
// The reply carries its fields at top level with no data wrapper.
TEST_F(MixModuleMessages, ModuleInfoReportsEveryLevelByPosition)
{
    mixer->getLevels()[3]->value = 1.7;
    ASSERT_TRUE(loopback.deliver("get_module_info", {{"module_name", mixer->getName()}}));
    const auto reply = loopback.nextReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["type"], "module_info");
    EXPECT_EQ((*reply)["module_name"], mixer->getName());
    EXPECT_EQ((*reply)["input_count"], 8u);
    EXPECT_FALSE(reply->contains("data"));
    const json& parameters = (*reply)["parameters"];
    ASSERT_EQ(parameters.size(), 10u);
    EXPECT_TRUE(parameters.contains("input9level"));
    EXPECT_TRUE(parameters["input3level"].is_number_float());
    EXPECT_EQ(parameters["input3level"], 1.7);
    EXPECT_EQ(parameters["input0level"], 0.5);
}

// A wrong name, a missing module_name or a non-string name each get no reply, though delivery
// itself succeeds.
TEST_F(MixModuleMessages, ModuleInfoForAnotherModuleGetsNoReply)
{
    for (const json& data : {json{{"module_name", "mix_999"}}, json::object(), json{{"module_name", 5}}}) {
        ASSERT_TRUE(loopback.deliver("get_module_info", data));
        EXPECT_FALSE(loopback.nextReply().has_value()) << data.dump();
    }
}

// input10level names no position and is skipped. The integer 2 is stored as 2.0 without clamping,
// and set_param sends no reply.
TEST_F(MixModuleMessages, SetParamSetsLevelsByBuiltKey)
{
    ASSERT_TRUE(loopback.deliver("set_param",
                                 {{"module_name", mixer->getName()},
                                  {"parameters", {{"input9level", 0.2}, {"input10level", 0.7}, {"input0level", 2}}}}));
    EXPECT_EQ(mixer->getLevels()[9]->value, 0.2) << "the tenth input, the last in7";
    EXPECT_EQ(mixer->getLevels()[0]->value, 2.0);
    for (size_t i = 1; i < 9; ++i) {
        EXPECT_EQ(mixer->getLevels()[i]->value, 0.5);
    }
    EXPECT_FALSE(loopback.nextReply().has_value());
}

TEST_F(MixModuleMessages, SetParamForAnotherModuleOrWithoutObjectChangesNothing)
{
    ASSERT_TRUE(loopback.deliver("set_param", {{"module_name", "mix_999"}, {"parameters", {{"input0level", 0.1}}}}));
    // A parameters value that is not an object is ignored, so the level stays at its default.
    ASSERT_TRUE(loopback.deliver("set_param", {{"module_name", mixer->getName()}, {"parameters", 0.1}}));
    EXPECT_EQ(mixer->getLevels()[0]->value, 0.5);
}

TEST_F(MixModuleMessages, NonNumericLevelStopsTheHandlerWithATypeError)
{
    // Keys are applied in sorted order: input0level before input1level.
    loopback.dispatcher.send(
        {{"type", "set_param"},
         {"data",
          {{"module_name", mixer->getName()},
           {"parameters", {{"input0level", 0.3}, {"input1level", "loud"}, {"input2level", 0.9}}}}}});
    // Holds the message of the first json::type_error the handler throws.
    std::optional<std::string> what;
    // Each poll processes one queued message and stops the wait once a type error has been caught.
    // The assertion that follows fails if none was.
    TestSupport::waitUntil([&] {
        try {
            loopback.dispatcher.processNextMessage();
        } catch (const json::type_error& error) {
            what = error.what();
        }
        return what.has_value();
    });
    ASSERT_TRUE(what.has_value());
    EXPECT_NE(what->find("type must be number, but is string"), std::string::npos) << *what;
    // input0level was applied before the error. input1level rejected its string, and input2level
    // was never reached, so both stay at 0.5.
    EXPECT_EQ(mixer->getLevels()[0]->value, 0.3);
    EXPECT_EQ(mixer->getLevels()[1]->value, 0.5);
    EXPECT_EQ(mixer->getLevels()[2]->value, 0.5);
}

} // namespace
