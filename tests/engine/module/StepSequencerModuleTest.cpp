/*
 * Runs a StepSequencerModule block by block with a default AudioContext. It checks which note
 * events each block emits on the event output and when the current step moves on. The fixture
 * captures the constructor's stderr line and attaches an EventTap to the output, so block returns
 * only that block's events. It also gives typed access to the "Tracks", "BPM" and "Step Count"
 * parameters. stepBlocks turns changes of the step counter into a list of block numbers, which is
 * how the tests check timing.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/module/ModuleTestHarness.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/StepSequencerModule.hpp"
#include "engine/module/sequencer/SequencerTrack.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/signal/SignalType.hpp"

namespace {

using Engine::Module::Param;
using Engine::Module::SequencerTrack;
using Engine::Module::StepSequencerModule;
using Engine::Signal::EventType::NoteOff;
using Engine::Signal::EventType::NoteOn;
using ModuleTest::Note;

class StepSequencerModuleTest : public ::testing::Test {
protected:
    StepSequencerModuleTest()
    {
        // Capture has to start before the module is made, because the constructor writes its line
        // during construction.
        testing::internal::CaptureStderr();
        sequencer = std::make_unique<StepSequencerModule>("step_sequencer_1");
        constructionLine = testing::internal::GetCapturedStderr();
        tap = std::make_unique<ModuleTest::EventTap>(*sequencer, "StepSequencer Event Output");
    }

    template <typename T> T& param(const char* name)
    {
        // Returns a reference into the parameter, so assigning to it changes what the module reads
        // on its next block.
        return std::dynamic_pointer_cast<Param<T>>(sequencer->getParam(name))->value;
    }

    std::vector<Note> block()
    {
        AudioContext context;
        sequencer->process(context);
        return tap->take();
    }

    // The 1-based numbers of the blocks, among the first `blocks`, at which
    // the step changed.
    std::vector<int> stepBlocks(int blocks)
    {
        std::vector<int> changes;
        // The step before the first block is the baseline, so a block is listed only when its own
        // process call changed the step.
        size_t step = sequencer->getCurrentStep();
        for (int i = 1; i <= blocks; ++i) {
            block();
            if (sequencer->getCurrentStep() != step) {
                changes.push_back(i);
                step = sequencer->getCurrentStep();
            }
        }
        return changes;
    }

    std::string constructionLine;
    std::unique_ptr<StepSequencerModule> sequencer;
    std::unique_ptr<ModuleTest::EventTap> tap;
};

TEST_F(StepSequencerModuleTest, AnnouncesItsStepsAndTempo)
{
    EXPECT_EQ(constructionLine, "StepSequencerModule initialized with 16 steps at 60 BPM\n");
}

TEST_F(StepSequencerModuleTest, Step1PlaysInBlock22AtSixtyBeatsPerMinute)
{
    param<std::vector<SequencerTrack>>("Tracks") = {{36, 100, {true, true}}};
    // Block 1 plays step 0 at once, with its NoteOn and NoteOff both inside that block.
    EXPECT_EQ(block(), (std::vector<Note>{{NoteOn, 36, 100}, {NoteOff, 36, 0}}));
    for (int i = 2; i < 22; ++i) {
        ASSERT_TRUE(block().empty()) << "block " << i;
    }
    // At 60 BPM the step changes only in block 22, so blocks 2 to 21 stay silent.
    EXPECT_EQ(block(), (std::vector<Note>{{NoteOn, 36, 100}, {NoteOff, 36, 0}}));
    EXPECT_EQ(sequencer->getCurrentStep(), 1U);
    // The counter restarts at each step: the next one is 22 blocks later.
    EXPECT_EQ(stepBlocks(44), (std::vector<int>{22, 44}));
}

TEST_F(StepSequencerModuleTest, EachNoteLastsAQuarterOfTheBlock)
{
    param<std::vector<SequencerTrack>>("Tracks") = {{36, 100, {true}}};
    auto input = std::make_shared<Engine::Port::InputPort>("offsets", Engine::Signal::SignalType::Event);
    sequencer->getOutputPort("StepSequencer Event Output")->connect(input);
    block();
    std::vector<int> offsets;
    while (const auto event = std::dynamic_pointer_cast<Engine::Signal::EventSignal>(input->receive())) {
        offsets.push_back(event->getSampleOffset());
    }
    // Offsets 0 and 128 put the NoteOff a quarter of the way into the block, which makes the
    // default block 512 frames.
    EXPECT_EQ(offsets, (std::vector<int>{0, 128}));
}

TEST_F(StepSequencerModuleTest, AfterTheLastStepComesStepZero)
{
    param<float>("BPM") = 6000.0F; // 110 samples a step: one step a block
    param<size_t>("Step Count") = 4;
    std::vector<size_t> steps;
    for (int i = 0; i < 6; ++i) {
        block();
        steps.push_back(sequencer->getCurrentStep());
    }
    // After four steps the counter wraps from 3 back to 0.
    EXPECT_EQ(steps, (std::vector<size_t>{1, 2, 3, 0, 1, 2}));
}

TEST_F(StepSequencerModuleTest, ATrackPlaysOnlyTheStepsItsPatternSets)
{
    param<float>("BPM") = 6000.0F;
    // Track 3's note 300 and velocity 356 come out as 44 and 100, 256 less each. A track whose
    // pattern is shorter than the step index plays nothing at that step.
    param<std::vector<SequencerTrack>>("Tracks")
        = {{36, 100, {true}}, {38, 90, {false, true, false, true}}, {300, 356, {false, false, true}}};
    // The first block plays step 0 and then step 1.
    const std::vector<Note> expected[] = {
        {{NoteOn, 36, 100}, {NoteOff, 36, 0}, {NoteOn, 38, 90}, {NoteOff, 38, 0}},
        {{NoteOn, 44, 100}, {NoteOff, 44, 0}},
        {{NoteOn, 38, 90}, {NoteOff, 38, 0}},
        {},
    };
    // Block 2 plays step 2, which only track 3 sets. Block 3 plays step 3 for track 2. Step 4 is
    // set by no pattern, so block 4 is empty.
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(block(), expected[i]);
    }
}

TEST_F(StepSequencerModuleTest, WithoutTracksTheClockAdvancesSilently)
{
    param<float>("BPM") = 6000.0F;
    EXPECT_TRUE(block().empty());
    // Even with no tracks, the step advances as usual.
    EXPECT_EQ(sequencer->getCurrentStep(), 1U);
}

TEST_F(StepSequencerModuleTest, NoStepsOrNoTempoPlaysNothing)
{
    param<std::vector<SequencerTrack>>("Tracks") = {{36, 100, {true, true, true}}};
    param<size_t>("Step Count") = 0;
    // With zero steps nothing plays.
    EXPECT_TRUE(block().empty());
    param<size_t>("Step Count") = 16;
    for (const float bpm : {0.0F, -60.0F}) {
        param<float>("BPM") = bpm;
        EXPECT_TRUE(block().empty());
    }
    // A tempo of zero or below also plays nothing and leaves the clock at step 0.
    EXPECT_EQ(sequencer->getCurrentStep(), 0U);
    param<float>("BPM") = 1e-30F; // a step too long to count: step 0, then nothing
    EXPECT_EQ(block().size(), 2U);
    EXPECT_TRUE(stepBlocks(10).empty());
}

TEST_F(StepSequencerModuleTest, ACloneSharesTheTracksAndKeepsTheClock)
{
    block();
    // The clone is made after one block, partway through the 22 blocks of step 0.
    const std::unique_ptr<StepSequencerModule> copy(dynamic_cast<StepSequencerModule*>(sequencer->clone()));
    param<std::vector<SequencerTrack>>("Tracks") = {{36, 100, {}}};
    // Tracks set on the original after cloning are seen by the copy, so the two share the
    // parameter.
    EXPECT_EQ(std::dynamic_pointer_cast<Param<std::vector<SequencerTrack>>>(copy->getParam("Tracks"))->value.size(),
              1U);
    AudioContext context;
    for (int i = 0; i < 21; ++i) {
        copy->process(context);
    }
    // One block before the clone plus 21 on the copy makes 22, the block at which step 1 begins,
    // so the copy kept the original's progress.
    EXPECT_EQ(copy->getCurrentStep(), 1U);
}

} // namespace
