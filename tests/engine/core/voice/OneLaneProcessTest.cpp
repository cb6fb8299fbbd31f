/*
 * Drives a probe module through processOneLane to check what its kernel is handed: the audio input
 * read frame by frame at the block's stride, and the control input's values with their count. It
 * also checks what is sent when the kernel returns its input block in place of its own output
 * block. The fixture sets the block to four frames, so each expected audio vector has four
 * samples.
 */
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/voice/OneLaneProcess.hpp"
#include "engine/core/voice/VoiceKernel.hpp"
#include "engine/module/BaseModule.hpp"
#include "engine/module/ModuleTestHarness.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/BlockRecycler.hpp"
#include "engine/signal/SignalType.hpp"

namespace {

using Engine::Core::LaneBlocks;
namespace SignalType = Engine::Signal::SignalType;

// An audio input and a control input. Its kernel adds the first control
// value (or 0) to the audio, or, while `passOn` is set, hands the audio on.
class ProbeModule : public Engine::Module::BaseModule {
public:
    ProbeModule()
    {
        inputs.push_back(std::make_shared<Engine::Port::InputPort>("in", SignalType::Audio));
        inputs.push_back(std::make_shared<Engine::Port::InputPort>("cv", SignalType::Control));
        outputs.push_back(std::make_shared<Engine::Port::OutputPort>("out", SignalType::Audio));
    }
    IModule* clone() const override { return new ProbeModule(*this); }
    void accept(Engine::IVisitor&) override {}
    // processOneLane does the work, taking output blocks from this module's own recycler.
    void process(AudioContext& context) override { Engine::Core::processOneLane(*this, context, outputBlocks); }

    static const double* processVoices(std::span<ProbeModule* const> voices, const LaneBlocks& blocks)
    {
        // Only the first voice is used; the probe keeps its results in that module.
        ProbeModule& self = *voices.front();
        // A null control pointer counts as no values. The count is kept so the tests can check
        // what the kernel saw.
        self.controlCount = blocks.inputs[1] == nullptr ? 0 : blocks.controlCount;
        if (self.passOn) {
            // Returning the input pointer instead of blocks.output is the pass-on case that the
            // second test checks.
            return blocks.inputs[0];
        }
        const double offset = blocks.inputs[1] == nullptr ? 0.0 : blocks.inputs[1][0];
        // Frame i sits at i * stride in both blocks. The offset is the first control value alone,
        // added to every frame.
        for (size_t i = 0; i < blocks.frames; ++i) {
            blocks.output[i * blocks.stride] = blocks.inputs[0][i * blocks.stride] + offset;
        }
        return blocks.output;
    }

    bool passOn = false;
    size_t controlCount = 0;
    Engine::Signal::BlockRecycler<Engine::Signal::AudioSignal> outputBlocks;
};

class OneLaneProcessTest : public ::testing::Test {
protected:
    // Four frames per block, the length of every expected audio vector below.
    OneLaneProcessTest() { context.bufferSize = 4; }

    // The last signal the output port sent, compared by pointer to tell a forwarded block from a
    // copy.
    std::shared_ptr<Engine::Signal::ISignal> sent() const { return probe.getOutputs()[0]->getLastSignal(); }

    ProbeModule probe;
    AudioContext context;
};

TEST_F(OneLaneProcessTest, TheKernelReadsEachInputByItsType)
{
    ModuleTest::pushAudio(probe, "in", {1.0, 2.0, 3.0, 4.0});
    ModuleTest::pushControl(probe, "cv", {0.5, 9.0});
    probe.process(context);
    // Only the first control value, 0.5, is added to each sample, but both values are counted.
    EXPECT_EQ(ModuleTest::lastAudio(probe, "out"), (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
    EXPECT_EQ(probe.controlCount, 2U);

    // Nothing arrives: silence and no control values.
    probe.process(context);
    EXPECT_EQ(ModuleTest::lastAudio(probe, "out"), (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(probe.controlCount, 0U);

    ModuleTest::pushAudio(probe, "in", {1.0});
    ModuleTest::pushControl(probe, "cv", {});
    probe.process(context);
    // The one sample is padded to four with zeros. An empty control push counts 0 values, so the
    // offset is 0.
    EXPECT_EQ(ModuleTest::lastAudio(probe, "out"), (std::vector<double>{1.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(probe.controlCount, 0U);
}

TEST_F(OneLaneProcessTest, AnAudioSignalPassedOnIsSentAsItCame)
{
    probe.passOn = true;
    const auto whole = std::make_shared<Engine::Signal::AudioSignal>(std::vector<double>{1.0, 2.0, 3.0, 4.0}, 4);
    probe.getInputs()[0]->push(whole);
    probe.process(context);
    // A block of full length returned by the kernel is sent as the very same shared pointer.
    EXPECT_EQ(sent(), whole);

    // A short block is read padded with silence, from a block of the module's own.
    const auto shorter = std::make_shared<Engine::Signal::AudioSignal>(std::vector<double>{7.0}, 1);
    probe.getInputs()[0]->push(shorter);
    probe.process(context);
    EXPECT_NE(sent(), shorter);
    // The module's own block holds the one sample 7.0, followed by three zeros of padding.
    EXPECT_EQ(ModuleTest::lastAudio(probe, "out"), (std::vector<double>{7.0, 0.0, 0.0, 0.0}));
}

} // namespace
