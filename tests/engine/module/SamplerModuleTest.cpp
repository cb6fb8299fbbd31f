/*
 * Drives a SamplerModule through its event input and reads the audio block each process call
 * writes, checking how notes start, run on across blocks, end, are turned away and are mixed. All
 * helpers work on the one fixture module. giveSample puts a wave into the module's "samples" map
 * for a note. push queues a note event. block runs one block of the given size and returns that
 * block's audio. activeVoices counts the voices still marked active. Events pushed before a block
 * are taken up by that block's process call, so each test pushes first and then calls block.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/module/ModuleTestHarness.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/SamplerModule.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/util/WavData.hpp"

namespace {

using Engine::Module::Param;
using Engine::Module::SamplerModule;
using Engine::Signal::EventSignal;
using Engine::Signal::EventType::NoteOff;
using Engine::Signal::EventType::NoteOn;
using Engine::Util::WavData;
using SampleMap = std::map<int, WavData>;

class SamplerModuleTest : public ::testing::Test {
protected:
    void giveSample(int note, std::vector<double> samples)
    {
        WavData wav;
        wav.samples = std::move(samples);
        wav.sampleRate = 22050;
        wav.frameCount = static_cast<uint32_t>(wav.samples.size());
        // The map is reached through the parameter, so a sample can be added after notes have
        // started or after a clone, as the clone test does; a second call for the same note
        // overwrites that note's wave.
        std::dynamic_pointer_cast<Param<SampleMap>>(sampler.getParam("samples"))->value[note] = wav;
    }

    void push(int type, int note, int velocity)
    {
        // Note and velocity are narrowed to uint8_t, so values above 255 wrap.
        sampler.getInputPort("Sampler Event Input")
            ->push(std::make_shared<EventSignal>(type, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)));
    }

    std::vector<double> block(int frames = 8)
    {
        AudioContext context;
        context.bufferSize = frames;
        sampler.process(context);
        return ModuleTest::lastAudio(sampler, "Sampler Audio Output");
    }

    size_t activeVoices() const
    {
        size_t count = 0;
        for (const auto& voice : sampler.getVoices()) {
            count += voice.active ? 1 : 0;
        }
        return count;
    }

    SamplerModule sampler{"sampler_1"};
};

TEST_F(SamplerModuleTest, ANoteOnPlaysTheSampleScaledByItsVelocity)
{
    giveSample(36, {0.5, -0.5, 0.25});
    push(NoteOn, 36, 127);
    // Velocity 127 gives a gain of 1: the three frames come out unchanged, and the two frames past
    // the sample's end are zero.
    EXPECT_EQ(block(5), (std::vector<double>{0.5, -0.5, 0.25, 0.0, 0.0}));
    EXPECT_EQ(activeVoices(), 0U) << "the voice ends in the block where its sample ends";
    push(NoteOn, 36, 127);
    block(3);
    // Here the sample ends exactly on the block's last frame, so the voice stays active until the
    // next block finds nothing left to play.
    EXPECT_EQ(activeVoices(), 1U) << "a sample that fills the block ends at the next frame";
    EXPECT_EQ(block(2), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(activeVoices(), 0U);
    // The voice takes its rate from the WavData, 22050 here.
    EXPECT_EQ(sampler.getVoices()[0].sampleRate, 22050);
}

TEST_F(SamplerModuleTest, TheVoiceGoesOnFromBlockToBlock)
{
    giveSample(40, {0.1, 0.2, 0.3, 0.4});
    push(NoteOn, 40, 127);
    EXPECT_EQ(block(2), (std::vector<double>{0.1, 0.2}));
    // The position carries over, so the second block starts at frame 2 of the sample.
    EXPECT_EQ(block(3), (std::vector<double>{0.3, 0.4, 0.0}));
}

TEST_F(SamplerModuleTest, ANoteWithoutASampleLogsAndStartsNothing)
{
    testing::internal::CaptureStderr();
    push(NoteOn, 61, 100);
    EXPECT_EQ(block(), std::vector<double>(8, 0.0));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[SamplerModule] No sample loaded for note 61"),
              std::string::npos);
    EXPECT_EQ(activeVoices(), 0U);
}

TEST_F(SamplerModuleTest, TheSeventeenthNoteFindsNoFreeVoice)
{
    // A 100-frame sample outlasts the 8-frame blocks, so all 16 voices are still busy when the
    // 17th note arrives.
    giveSample(36, std::vector<double>(100, 0.01));
    for (int i = 0; i < 16; ++i) {
        push(NoteOn, 36, 127);
    }
    block();
    EXPECT_EQ(activeVoices(), 16U);
    testing::internal::CaptureStderr();
    push(NoteOn, 36, 127);
    block();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[SamplerModule] No free voices available"),
              std::string::npos);
    EXPECT_EQ(activeVoices(), 16U);
}

TEST_F(SamplerModuleTest, ANoteOffStopsEveryVoiceOfItsNoteAtOnce)
{
    giveSample(36, std::vector<double>(100, 0.1));
    giveSample(38, std::vector<double>(100, 0.1));
    push(NoteOn, 36, 127);
    push(NoteOn, 36, 127);
    push(NoteOn, 38, 127);
    block();
    // A NoteOff for a note no voice plays leaves all three voices running.
    push(NoteOff, 50, 0);
    block();
    EXPECT_EQ(activeVoices(), 3U);
    push(NoteOff, 36, 0);
    const std::vector<double> out = block();
    EXPECT_EQ(activeVoices(), 1U);
    // Both voices of note 36 stop before this block's first frame, so only note 38's 0.1 is heard.
    EXPECT_DOUBLE_EQ(out[0], 0.1);
}

TEST_F(SamplerModuleTest, ABlockPeakingAboveOneIsScaledToPeakOne)
{
    giveSample(36, {1.0, 0.5, -1.0});
    push(NoteOn, 36, 127);
    push(NoteOn, 36, 127);
    // The two voices sum to 2.0, 1.0 and -2.0; dividing by the peak of 2 gives back the single
    // sample.
    EXPECT_EQ(block(3), (std::vector<double>{1.0, 0.5, -1.0}));
}

TEST_F(SamplerModuleTest, VelocityZeroTakesAVoiceThatPlaysSilence)
{
    giveSample(36, {1.0, 1.0});
    push(NoteOn, 36, 0);
    // Velocity 0 scales the sample to silence but still takes up a voice.
    EXPECT_EQ(block(2), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(activeVoices(), 1U);
}

TEST_F(SamplerModuleTest, ASignalOfAnotherKindEndsTheDrainingForTheBlock)
{
    giveSample(36, {1.0});
    // A non-event signal queued ahead of the NoteOn stops the draining, so the first block plays
    // nothing and the NoteOn is read in the second.
    ModuleTest::pushAudio(sampler, "Sampler Event Input", {0.0});
    push(NoteOn, 36, 127);
    EXPECT_EQ(block(1), std::vector<double>{0.0});
    EXPECT_EQ(block(1), std::vector<double>{1.0});
}

TEST_F(SamplerModuleTest, ACloneSharesTheSamplesAndCopiesTheVoices)
{
    giveSample(36, {0.1, 0.2, 0.3});
    push(NoteOn, 36, 127);
    block(1);
    const std::unique_ptr<SamplerModule> copy(dynamic_cast<SamplerModule*>(sampler.clone()));
    // After one frame the original's voice sits at position 1, and the copy's voice is at the same
    // place.
    EXPECT_EQ(copy->getVoices()[0].position, 1U);
    giveSample(40, {0.9});
    // Note 40, added to the original after cloning, also appears in the copy's map, which now
    // holds two notes.
    EXPECT_EQ(std::dynamic_pointer_cast<Param<SampleMap>>(copy->getParam("samples"))->value.size(), 2U);
}

} // namespace
