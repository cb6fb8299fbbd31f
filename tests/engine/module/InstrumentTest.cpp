/*
 * Tests an instrument module that turns note events into voices, each running its own copy of an
 * inner module graph, and mixes the voices into one audio block per pass. A fixture fills the
 * instrument's graph with a recording source whose level falls by a chosen rule once its gate
 * closes. Each test pushes events onto the event input, calls process once per pass and reads the
 * last signal sent on the output. The trace that every copy of the source shares shows the
 * frequency and gate that each voice saw. Expected samples are tanh of the mix gain times the
 * summed voice levels. Later tests build a sine instrument with an ADSR envelope from JSON, and
 * check the factory and the message that describes an instrument's inner modules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "engine/config/InstrumentBuilder.hpp"
#include "engine/config/InstrumentConfig.hpp"
#include "engine/core/AditiveMix.hpp"
#include "engine/export/JSONExporter.hpp"
#include "engine/module/ADSRModule.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/InstrumentAudioOutModule.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/signal/SignalType.hpp"
#include "engine/util/LaneMath.hpp"
#include "support/LoopbackDispatcher.hpp"

using Engine::Module::Instrument;
using Engine::Module::InstrumentAudioOutModule;
using Engine::Signal::AudioSignal;
using Engine::Signal::EventSignal;
namespace EventType = Engine::Signal::EventType;
using nlohmann::json;

namespace {

// What the copies of one source module saw, pass by pass, in all voices.
struct Trace {
    // One entry per process call of any copy, in call order, taken from context.frequency.
    std::vector<double> frequencies;
    // The gate flag seen on the same call as the frequency with the same index.
    std::vector<bool> gates;
};

// How a source's level moves once its gate is off.
enum class Release {
    Hold, // an instrument without an envelope: the level stays
    Halve, // halves every block
    // Per block the level is multiplied by 0.99999, so after 1,000 blocks it is still about 0.99.
    Crawl, // falls so slowly that it outlasts any release
};

// Sends one block of its level per pass, as a voice's sound source would.
class SourceModule : public Engine::Module::BaseModule {
public:
    // The trace pointer is moved in and kept by every copy, so one Trace gathers the calls of all
    // voices.
    SourceModule(std::string moduleName, Release release, std::shared_ptr<Trace> trace)
        : release(release)
        , trace(std::move(trace))
    {
        name = std::move(moduleName);
        outputs.push_back(std::make_shared<Engine::Port::OutputPort>("out", Engine::Signal::SignalType::Audio));
    }

    // Uses the implicit copy constructor, so a copy starts from the current level and shares the
    // same Trace.
    IModule* clone() const override { return new SourceModule(*this); }
    void accept(Engine::IVisitor&) override {}

    // Records the context first and only then lowers the level, so the first block after the gate
    // closes already carries the lowered level (0.5 for Halve).
    void process(AudioContext& context) override
    {
        trace->frequencies.push_back(context.frequency);
        trace->gates.push_back(context.gate);
        if (!context.gate) {
            // Applied once per call: Hold keeps 1.0, Halve multiplies by 0.5, Crawl by 0.99999.
            level *= release == Release::Hold ? 1.0 : release == Release::Halve ? 0.5 : 0.99999;
        }
        // Every sample of the block equals the current level; the tests assume the default context
        // gives 512 frames.
        const auto frames = static_cast<size_t>(context.bufferSize);
        outputs[0]->send(std::make_shared<AudioSignal>(std::vector<double>(frames, level), frames));
    }

private:
    Release release;
    std::shared_ptr<Trace> trace;
    double level = 1.0;
};

// An instrument whose voices run source -> collector. The modules are added
// collector first: a voice runs them in the reverse order of adding.
class InstrumentTest : public ::testing::Test {
protected:
    // The connection is made before either module is added; without the collector the source
    // output goes nowhere and the voices yield nothing.
    void build(Release release, bool withCollector = true)
    {
        auto source = std::make_shared<SourceModule>("source_2", release, trace);
        if (withCollector) {
            auto collector = std::make_shared<InstrumentAudioOutModule>("instrument_audio_out_3");
            source->getOutputs()[0]->connect(collector->getInputs()[0]);
            instrument.getGraph().addModule(collector);
        }
        instrument.getGraph().addModule(source);
    }

    // Event input 0 is the instrument's event port; note and velocity are cut to uint8_t, and
    // frame is the offset inside the block of the next pass.
    void send(int eventType, int note, int velocity = 100, int frame = 0)
    {
        instrument.getInputs()[0]->push(std::make_shared<EventSignal>(eventType, static_cast<uint8_t>(note),
                                                                      static_cast<uint8_t>(velocity), frame));
    }

    // Returns null when the last output signal is not audio.
    std::shared_ptr<AudioSignal> pass()
    {
        instrument.process(context);
        return std::dynamic_pointer_cast<AudioSignal>(instrument.getOutputs()[0]->getLastSignal());
    }

    // Counts the pool's active list, which can still hold freed voices until removeFreeVoices
    // runs.
    size_t activeVoices() { return instrument.getVoicePool().getActiveVoices().size(); }

    // The one gain every voice is mixed with.
    double voiceGain()
    {
        // Yields NaN when the strategy is not an AditiveMix, so any expectation built on the gain
        // fails instead of passing by chance.
        const auto mix
            = std::dynamic_pointer_cast<Engine::Core::AditiveMix>(instrument.getVoicePool().getMixStrategy());
        return mix ? mix->getGain() : NAN;
    }

    // Passes until no voice is active; the number of passes, or -1 beyond `limit`.
    int passesUntilSilent(int limit)
    {
        // Counting starts at 1, and freed voices are removed before the count, so a limit of 1
        // passes only if the very next pass frees every voice.
        for (int passes = 1; passes <= limit; ++passes) {
            pass();
            instrument.getVoicePool().removeFreeVoices();
            if (activeVoices() == 0) {
                return passes;
            }
        }
        return -1;
    }

    // Shared with each source that build creates.
    std::shared_ptr<Trace> trace = std::make_shared<Trace>();
    Instrument instrument{"instrument_1"};
    // Left at its defaults; the tests rely on 512-frame blocks and a 44,100 Hz rate.
    AudioContext context;
};

// Two inputs (events, then audio), one output, slot -1 until setSlot, and a pool of 16 voices.
TEST_F(InstrumentTest, PortsSlotAndVoices)
{
    ASSERT_EQ(instrument.getInputs().size(), 2u);
    EXPECT_EQ(instrument.getInputs()[0]->getName(), "Instrument Event Input");
    EXPECT_EQ(instrument.getInputs()[0]->getType(), Engine::Signal::SignalType::Event);
    EXPECT_EQ(instrument.getInputs()[1]->getName(), "Instrument Audio Input");
    ASSERT_EQ(instrument.getOutputs().size(), 1u);
    EXPECT_EQ(instrument.getOutputs()[0]->getName(), "Instrument Audio Output");
    EXPECT_EQ(instrument.getSlot(), -1);
    EXPECT_EQ(instrument.getVoicePool().getVoices().size(), 16u);
}

// With no note the instrument still sends exactly one 512-frame silent block; a second receive
// finds nothing.
TEST_F(InstrumentTest, PassWithoutVoicesSendsOneSilentBlock)
{
    build(Release::Hold);
    auto listener = std::make_shared<Engine::Port::InputPort>("in0", Engine::Signal::SignalType::Audio);
    instrument.getOutputs()[0]->connect(listener);

    pass();
    const auto block = std::dynamic_pointer_cast<AudioSignal>(listener->receive());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(listener->receive(), nullptr);
    EXPECT_EQ(block->getSampleCount(), 512u);
    for (const double sample : block->getSamples()) {
        ASSERT_EQ(sample, 0.0);
    }
    EXPECT_TRUE(trace->frequencies.empty()) << "the inner modules themselves never run";
}

// A MIDI note and the frequency its voice must get; each 12 notes double it, so 69 gives 440 Hz
// and 81 gives 880 Hz.
struct NoteCase {
    int note;
    double frequency;
};

class InstrumentNoteFrequency : public InstrumentTest, public ::testing::WithParamInterface<NoteCase> {};

// One note-on and one pass run the source once, with the gate on and the note's frequency.
TEST_P(InstrumentNoteFrequency, VoiceRendersAtTheNotesFrequency)
{
    build(Release::Hold);
    send(EventType::NoteOn, GetParam().note);
    pass();
    ASSERT_EQ(trace->frequencies.size(), 1u);
    EXPECT_DOUBLE_EQ(trace->frequencies[0], GetParam().frequency);
    EXPECT_TRUE(trace->gates[0]);
    EXPECT_DOUBLE_EQ(context.frequency, GetParam().frequency) << "the context keeps the last voice's settings";
}

INSTANTIATE_TEST_SUITE_P(Notes, InstrumentNoteFrequency,
                         ::testing::Values(NoteCase{69, 440.0}, NoteCase{81, 880.0}, NoteCase{57, 220.0}),
                         [](const ::testing::TestParamInfo<NoteCase>& info) {
                             return "note" + std::to_string(info.param.note);
                         });

// One voice at level 1 gives tanh(gain); a second voice adds its own gain, giving tanh(2·gain).
TEST_F(InstrumentTest, VoiceBlocksAreMixed)
{
    build(Release::Hold);
    send(EventType::NoteOn, 60);
    EXPECT_NEAR(pass()->getSamples()[0], std::tanh(voiceGain()), 1e-12);
    send(EventType::NoteOn, 64);
    const auto two = pass();
    EXPECT_NEAR(two->getSamples()[511], std::tanh(2 * voiceGain()), 1e-12) << "each voice keeps its gain";
    // Index 1 is the voice started second; velocity 100 is stored as 100/127 in float.
    EXPECT_EQ(instrument.getVoicePool().getActiveVoices()[1]->getVelocity(), static_cast<float>(100 / 127.0));
}

// A note-on at frame k of its block is silent before it and sounds from it;
// a note-off at frame k starts the release there.
class InstrumentEventFrame : public InstrumentTest, public ::testing::WithParamInterface<int> {};

// Compares exactly against hyperbolicTangent, the function the engine uses, rather than std::tanh.
TEST_P(InstrumentEventFrame, NoteStartsAndReleasesOnItsFrame)
{
    const int frame = GetParam();
    build(Release::Halve);
    send(EventType::NoteOn, 60, 100, frame);
    const std::vector<double> started = pass()->getSamples();
    ASSERT_EQ(started.size(), 512u);
    for (int i = 0; i < 512; ++i) {
        // For frame 200, samples 0 to 199 are zero and 200 to 511 equal tanh(gain).
        ASSERT_EQ(started[static_cast<size_t>(i)], i < frame ? 0.0 : Engine::Util::hyperbolicTangent(voiceGain()))
            << "frame " << i;
    }

    send(EventType::NoteOff, 60, 0, frame);
    const std::vector<double> released = pass()->getSamples();
    for (int i = 0; i < 512; ++i) {
        // Frames before the note-off keep the held level 1.0; from the note-off frame on, the
        // Halve source gives 0.5.
        const double level = i < frame ? 1.0 : 0.5;
        ASSERT_EQ(released[static_cast<size_t>(i)], Engine::Util::hyperbolicTangent(voiceGain() * level))
            << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, InstrumentEventFrame, ::testing::Values(0, 1, 200, 511));

// After a resume, a held voice comes back through a 5 ms ramp (220 frames at
// 44,100 Hz), while a note started in that block sounds whole from its frame.
TEST_F(InstrumentTest, AResumeFadesTheHeldVoicesInAndANewNoteStartsWhole)
{
    // The held note sounds over one pass before the resume; the new note-on comes at frame 300.
    build(Release::Hold);
    send(EventType::NoteOn, 60);
    pass();
    instrument.resumeVoices(44100);
    send(EventType::NoteOn, 64, 100, 300);
    const std::vector<double> resumed = pass()->getSamples();
    const double gain = voiceGain();
    for (size_t i = 0; i < 300; ++i) {
        // The ramp reaches 1 after 221 steps: frame 0 gives 1/221, frame 219 gives 220/221, and
        // frame 220 on is full.
        const double ramp = std::min(1.0, static_cast<double>(i + 1) / 221.0);
        ASSERT_NEAR(resumed[i], std::tanh(gain * ramp), 1e-12) << "frame " << i;
    }
    // From frame 300 the new note adds a whole voice gain with no ramp.
    for (size_t i = 300; i < 512; ++i) {
        ASSERT_NEAR(resumed[i], std::tanh(2 * gain), 1e-12) << "frame " << i;
    }
    EXPECT_NEAR(pass()->getSamples()[0], std::tanh(2 * gain), 1e-12) << "the ramp is over";
}

// The instrument's output is the sum of its notes: a held note keeps its
// level while a second one starts, sounds and ends.
TEST_F(InstrumentTest, AHeldNotesLevelDoesNotDependOnTheOtherNotes)
{
    // Builds a fresh instrument for each run so the three renders start from the same state; the
    // graph matches build with Halve.
    const auto render = [](bool held, bool second) {
        Instrument played("instrument_1");
        auto source = std::make_shared<SourceModule>("source_2", Release::Halve, std::make_shared<Trace>());
        auto collector = std::make_shared<InstrumentAudioOutModule>("instrument_audio_out_3");
        source->getOutputs()[0]->connect(collector->getInputs()[0]);
        played.getGraph().addModule(collector);
        played.getGraph().addModule(source);
        AudioContext context;
        std::vector<double> out;
        for (int block = 0; block < 30; ++block) {
            const auto event = [&](int type, int note, int frame) {
                played.getInputs()[0]->push(
                    std::make_shared<EventSignal>(type, static_cast<uint8_t>(note), 100, frame));
            };
            // The held note starts at frame 30 of block 0; the second note runs from frame 100 of
            // block 3 to frame 300 of block 6.
            if (block == 0 && held) {
                event(EventType::NoteOn, 60, 30);
            }
            if (block == 3 && second) {
                event(EventType::NoteOn, 64, 100);
            }
            if (block == 6 && second) {
                event(EventType::NoteOff, 64, 300);
            }
            played.process(context);
            const auto sent = std::dynamic_pointer_cast<AudioSignal>(played.getOutputs()[0]->getLastSignal());
            for (const double sample : sent->getSamples()) {
                // atanh undoes the mix's tanh, so the rendered levels add linearly and can be
                // subtracted.
                out.push_back(std::atanh(sample));
            }
        }
        return out;
    };
    const std::vector<double> both = render(true, true);
    const std::vector<double> heldAlone = render(true, false);
    const std::vector<double> secondAlone = render(false, true);
    // 10^(0.1/20) − 1 is about 0.0116, a relative tolerance of a tenth of a decibel.
    const double tenthOfADecibel = std::pow(10.0, 0.1 / 20.0) - 1.0;
    for (size_t i = 0; i < both.size(); ++i) {
        // The held note's share of the mix must match its lone render; the 1e-12 covers frames
        // where the held note is silent.
        ASSERT_NEAR(both[i] - secondAlone[i], heldAlone[i], tenthOfADecibel * heldAlone[i] + 1e-12) << "frame " << i;
    }
}

// A note-off queued with its own note-on does not cut the first block short.
TEST_F(InstrumentTest, NoteOffInTheSamePassAsItsNoteOnWaitsOneBlock)
{
    build(Release::Halve);
    send(EventType::NoteOn, 60);
    send(EventType::NoteOff, 60);
    const auto first = pass();
    EXPECT_NEAR(first->getSamples()[0], std::tanh(voiceGain()), 1e-12) << "the note sounds for a whole block";
    // A single trace entry shows the source ran once in this pass, with the gate on.
    ASSERT_EQ(trace->gates.size(), 1u);
    EXPECT_TRUE(trace->gates[0]);

    pass();
    ASSERT_EQ(trace->gates.size(), 2u);
    EXPECT_FALSE(trace->gates[1]) << "the held note-off applies from the next pass";
    EXPECT_TRUE(instrument.getVoicePool().getActiveVoices()[0]->isReleasing());
}

// Two note-offs for the same note in one pass go to different voices, depending on when each voice
// started.
TEST_F(InstrumentTest, HeldNoteOffReleasesTheNewVoiceNotAnOlderOne)
{
    build(Release::Halve);
    send(EventType::NoteOn, 60);
    pass();
    const auto older = instrument.getVoicePool().getActiveVoices()[0];

    send(EventType::NoteOff, 60); // releases the older voice at once
    send(EventType::NoteOn, 60);
    send(EventType::NoteOff, 60); // held for the voice started in this pass
    pass();
    // Index 1 is the voice started in the second pass.
    const auto newer = instrument.getVoicePool().getActiveVoices()[1];
    EXPECT_TRUE(older->isReleasing());
    EXPECT_TRUE(newer->isPlaying());
    pass();
    EXPECT_TRUE(newer->isReleasing());
}

// With Halve, each released block carries half the level of the one before.
TEST_F(InstrumentTest, ReleasingVoiceRendersUntilItsSoundHasDiedAway)
{
    build(Release::Halve);
    send(EventType::NoteOn, 60);
    pass();
    send(EventType::NoteOff, 60);
    const double firstReleased = pass()->getSamples()[0];
    const double secondReleased = pass()->getSamples()[0];
    EXPECT_NEAR(firstReleased, std::tanh(voiceGain() * 0.5), 1e-12);
    EXPECT_NEAR(secondReleased, std::tanh(voiceGain() * 0.25), 1e-12);

    // 0.5^17 is the first level below -100 dBFS, and its block the first
    // quiet one; two released blocks have passed.
    EXPECT_EQ(passesUntilSilent(100), 15);
    // One held pass, two released passes and fifteen more: the source ran 18 times in all.
    EXPECT_EQ(trace->gates.size(), 18u);
}

// A graph without an envelope whose sound does not die away, or does so too
// slowly, renders for ten seconds of release and then fades out within 5 ms.
class InstrumentLongRelease : public InstrumentTest, public ::testing::WithParamInterface<Release> {};

// Both a level that stays (Hold) and one that falls too slowly (Crawl) must end by the fade.
TEST_P(InstrumentLongRelease, FadesOutAfterTenSeconds)
{
    build(GetParam());
    send(EventType::NoteOn, 60);
    pass();
    send(EventType::NoteOff, 60);
    // ceil(10 × 44,100 / 512) = ceil(861.3) = 862 released blocks.
    const int blocksInTenSeconds = static_cast<int>(std::ceil(10.0 * 44100 / 512));
    for (int block = 0; block < blocksInTenSeconds; ++block) {
        pass();
    }
    // After ten seconds of release the voice is still active, so the fade falls in the next pass.
    ASSERT_EQ(activeVoices(), 1u);
    const std::vector<double> samples = pass()->getSamples();
    // 0.005 × 44,100 truncates to 220 frames.
    const size_t fadeFrames = static_cast<size_t>(0.005 * 44100);
    for (size_t i = 1; i < samples.size(); ++i) {
        // Samples never rise across the fade block, since the source level stays or falls and the
        // fade only lowers it.
        ASSERT_LE(samples[i], samples[i - 1]) << "frame " << i;
    }
    EXPECT_EQ(samples[fadeFrames - 1], 0.0) << "silent within 5 ms";
    // The first step must stay below 2/220, about 0.0091, so the fade starts without a jump.
    EXPECT_LT(samples[0] - samples[1], 2.0 / static_cast<double>(fadeFrames)) << "no jump";
    // One more pass plus removeFreeVoices leaves no active voice.
    EXPECT_EQ(passesUntilSilent(1), 1);
}

INSTANTIATE_TEST_SUITE_P(Releases, InstrumentLongRelease, ::testing::Values(Release::Hold, Release::Crawl),
                         [](const ::testing::TestParamInfo<Release>& info) {
                             return info.param == Release::Hold ? std::string("hold") : std::string("crawl");
                         });

// Three rounds of 16 notes each fill the pool and free it again, so freed voices are reused.
TEST_F(InstrumentTest, VoiceWithoutCollectorYieldsNothingAndIsFreedOnRelease)
{
    build(Release::Hold, false);
    for (int round = 0; round < 3; ++round) {
        for (int note = 40; note < 56; ++note) {
            send(EventType::NoteOn, note);
        }
        const auto block = pass();
        ASSERT_EQ(activeVoices(), 16u);
        // With no collector in the graph, the mix of 16 voices is still zero.
        EXPECT_EQ(block->getSamples()[0], 0.0);
        for (int note = 40; note < 56; ++note) {
            send(EventType::NoteOff, note);
        }
        EXPECT_EQ(passesUntilSilent(2), 1) << "round " << round;
    }
}

// With every voice busy, a note-on fades out the oldest voice over 5 ms and
// starts on the frame where the fade ends.
TEST_F(InstrumentTest, SeventeenthNoteOnTakesTheOldestVoiceOnceItHasFadedOut)
{
    // Notes 40 to 56 are 17 note-ons for a pool of 16 voices.
    build(Release::Hold);
    for (int note = 40; note < 57; ++note) {
        send(EventType::NoteOn, note);
    }
    const std::vector<double> block = pass()->getSamples();
    const size_t fadeFrames = static_cast<size_t>(0.005 * 44100);
    const double fadeStep = 1.0 / static_cast<double>(fadeFrames);
    // At frame 0, 15 voices sound at full level and the oldest at 1 − 1/220 after one fade step.
    EXPECT_NEAR(block[0], std::tanh(voiceGain() * (15.0 + 1.0 - fadeStep)), 1e-12) << "the oldest voice fades";
    EXPECT_NEAR(block[fadeFrames - 1], std::tanh(15 * voiceGain()), 1e-12) << "the oldest voice has faded out";
    // The new note starts at frame 220, the frame after the oldest voice reaches zero.
    EXPECT_NEAR(block[fadeFrames], std::tanh(16 * voiceGain()), 1e-12) << "the new note sounds";
    ASSERT_EQ(activeVoices(), 16u);
    std::vector<int> notes;
    for (const auto& voice : instrument.getVoicePool().getActiveVoices()) {
        notes.push_back(voice->getNote());
    }
    // Note 40 has left the pool, and the last active voice holds note 56.
    EXPECT_EQ(std::count(notes.begin(), notes.end(), 40), 0);
    EXPECT_EQ(notes.back(), 56);
}

// Note 56 waits for the 220-frame fade; its note-off at frame 100 comes before that and cancels
// it.
TEST_F(InstrumentTest, ANoteOffBeforeItsWaitingNoteOnStartsDropsIt)
{
    build(Release::Hold);
    for (int note = 40; note < 57; ++note) {
        send(EventType::NoteOn, note);
    }
    send(EventType::NoteOff, 56, 0, 100);
    pass();
    pass();
    instrument.getVoicePool().removeFreeVoices();
    // The faded oldest voice is removed and the waiting note never took a voice, leaving 15.
    EXPECT_EQ(activeVoices(), 15u) << "the waiting note never starts";
}

// A note-off for a note no voice plays and an event of type 7 leave the playing voice alone.
TEST_F(InstrumentTest, NoteOffForASilentNoteAndOtherEventsChangeNothing)
{
    build(Release::Hold);
    send(EventType::NoteOn, 60);
    pass();
    send(EventType::NoteOff, 61);
    send(7, 60);
    pass();
    EXPECT_TRUE(instrument.getVoicePool().getActiveVoices()[0]->isPlaying());
    // Both events were taken off the queue during the pass.
    EXPECT_EQ(instrument.getInputs()[0]->receive(), nullptr);
}

// The audio signal at the head of the event queue stops event reading for that pass; the note-on
// starts only in the next pass, so the audio signal was taken off the queue in the first.
TEST_F(InstrumentTest, NonEventSignalEndsTheEventsOfThePass)
{
    build(Release::Hold);
    instrument.getInputs()[0]->push(std::make_shared<AudioSignal>(std::vector<double>(4, 0.0), 4));
    send(EventType::NoteOn, 60);
    pass();
    EXPECT_EQ(activeVoices(), 0u);
    pass();
    EXPECT_EQ(activeVoices(), 1u);
}

// The vectors compare shared_ptr values, so equality means the copy holds the same port, voice,
// mix and module objects.
TEST_F(InstrumentTest, CloneSharesPortsVoicesAndSlot)
{
    build(Release::Hold);
    instrument.setSlot(3);
    send(EventType::NoteOn, 60);
    pass();
    std::unique_ptr<Engine::Module::IModule> copy(instrument.clone());
    auto& copied = dynamic_cast<Instrument&>(*copy);
    EXPECT_EQ(copied.getSlot(), 3);
    EXPECT_EQ(copied.getInputs(), instrument.getInputs());
    EXPECT_EQ(copied.getVoicePool().getActiveVoices(), instrument.getVoicePool().getActiveVoices());
    EXPECT_EQ(copied.getVoicePool().getMixStrategy(), instrument.getVoicePool().getMixStrategy());
    EXPECT_EQ(copied.getGraph().getModules(), instrument.getGraph().getModules());
}

// ModuleGroup runs its inner graph once per process call, and a clone holds the same module
// pointers.
TEST(ModuleGroup, ProcessRunsTheInnerGraphAndCopiesShareItsModules)
{
    auto trace = std::make_shared<Trace>();
    Engine::Module::ModuleGroup group;
    group.getGraph().addModule(std::make_shared<SourceModule>("source_1", Release::Hold, trace));
    AudioContext context;
    group.process(context);
    EXPECT_EQ(trace->frequencies.size(), 1u);

    std::unique_ptr<Engine::Module::IModule> copy(group.clone());
    EXPECT_EQ(dynamic_cast<Engine::Module::ModuleGroup&>(*copy).getGraph().getModules(), group.getGraph().getModules());
}

// With nothing queued, the collector sends bufferSize zeros: 64 here.
TEST(InstrumentAudioOutModule, PassesOneBlockPerPassOrSilence)
{
    InstrumentAudioOutModule collector("instrument_audio_out_1");
    AudioContext context;
    context.bufferSize = 64;
    collector.process(context);
    auto sent = std::dynamic_pointer_cast<AudioSignal>(collector.getOutputs()[0]->getLastSignal());
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->getSampleCount(), 64u);
    EXPECT_EQ(sent->getSamples(), std::vector<double>(64, 0.0));

    const auto older = std::make_shared<AudioSignal>(std::vector<double>(8, 0.1), 8);
    const auto newer = std::make_shared<AudioSignal>(std::vector<double>(8, 0.2), 8);
    collector.getInputs()[0]->push(older);
    collector.getInputs()[0]->push(newer);
    collector.process(context);
    // With two blocks queued, one pass forwards only the older one, as the same object, and leaves
    // the newer one on the input.
    EXPECT_EQ(collector.getOutputs()[0]->getLastSignal(), older) << "the same signal object goes on";
    EXPECT_EQ(collector.getInputs()[0]->receive(), newer);
}

// Both types are made by name; the collector also implements Parameters.
TEST(InstrumentFactory, CreatesBothTypesByName)
{
    EventDispatcher dispatcher(nullptr, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<Instrument>(ModuleFactory::getInstance().create("instrument", &dispatcher)),
              nullptr);
    const auto collector = ModuleFactory::getInstance().create("instrument_audio_out", &dispatcher);
    EXPECT_NE(std::dynamic_pointer_cast<InstrumentAudioOutModule>(collector), nullptr);
    EXPECT_NE(dynamic_cast<Engine::Module::Parameters*>(collector.get()), nullptr);
}

TEST(InstrumentMessages, ModuleInfoDescribesTheInnerModules)
{
    TestSupport::LoopbackDispatcher loopback;
    EventDispatcher& dispatcher = loopback.dispatcher;
    const auto instrument
        = std::dynamic_pointer_cast<Instrument>(ModuleFactory::getInstance().create("instrument", &dispatcher));
    ASSERT_NE(instrument, nullptr);
    const auto collector = ModuleFactory::getInstance().create("instrument_audio_out", &dispatcher);
    instrument->getGraph().addModule(collector);
    // Done before any message is delivered.
    Engine::JSONExporter::installGraphDescriber();

    // Gives nullopt when the dispatcher does not take the message or sends no reply.
    const auto roundTrip = [&](const json& data) -> std::optional<json> {
        return loopback.deliver("get_module_info", data) ? loopback.nextReply() : std::nullopt;
    };

    // An unknown module name and data that is an array instead of an object give no reply.
    EXPECT_FALSE(roundTrip({{"module_name", "instrument_999"}}).has_value());
    EXPECT_FALSE(roundTrip(json::array({1})).has_value());
    const auto reply = roundTrip({{"module_name", instrument->getName()}});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["type"], "module_info");
    EXPECT_EQ((*reply)["module_name"], instrument->getName());
    EXPECT_FALSE(reply->contains("data"));
    // The inner graph arrives as a JSON string, parsed again here; the reply has no data key.
    ASSERT_TRUE((*reply)["parameters"].is_string());
    const json inner = json::parse((*reply)["parameters"].get<std::string>());
    ASSERT_EQ(inner["modules"].size(), 1u);
    EXPECT_EQ(inner["modules"][0]["name"], collector->getName());
    EXPECT_EQ(inner["modules"][0]["type"], "instrument_audio_out");
}

// A voice played through a sine: oscillator -> ADSR -> collector.
std::shared_ptr<Instrument> sineInstrument(double attack, double decay, double sustain, double release)
{
    // The oscillator feeds the ADSR named sine_amp, and that feeds the collector, as the
    // connections say.
    const json text
        = {{"name", "sine"},
           {"modules",
            {{{"type", "instrument_audio_out"}, {"name", "sine_instrument_audio_out"}},
             {{"type", "adsr"},
              {"name", "sine_amp"},
              {"params", {{"attack", attack}, {"decay", decay}, {"sustain", sustain}, {"release", release}}}},
             {{"type", "oscillator"}, {"name", "sine_osc"}, {"params", {{"waveform", "sine"}}}}}},
           {"connections",
            {{{"from", "sine_osc:out"}, {"to", "sine_amp:in"}},
             {{"from", "sine_amp:out"}, {"to", "sine_instrument_audio_out:in"}}}}};
    // Standard error is captured and thrown away so that builder messages do not reach the test
    // log; the result is null if the built module is not an Instrument.
    Engine::Config::InstrumentBuilder builder(&ModuleFactory::getInstance(), nullptr);
    ::testing::internal::CaptureStderr();
    const auto instrument
        = std::dynamic_pointer_cast<Instrument>(builder.buildInstrument(text.get<Engine::Config::InstrumentConfig>()));
    ::testing::internal::GetCapturedStderr();
    return instrument;
}

// Dereferences the output without a check, so it expects the instrument to send audio on every
// pass.
std::vector<double> passSamples(Instrument& instrument, AudioContext& context)
{
    instrument.process(context);
    return std::dynamic_pointer_cast<AudioSignal>(instrument.getOutputs()[0]->getLastSignal())->getSamples();
}

// Note-on at frame 0 with velocity 100, for the next pass.
void strike(Instrument& instrument, int note)
{
    instrument.getInputs()[0]->push(
        std::make_shared<EventSignal>(EventType::NoteOn, static_cast<uint8_t>(note), 100, 0));
}

// Compares each sample exactly with 0.0; an empty block also counts as all zero.
bool allZero(const std::vector<double>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](double sample) {
        return sample == 0.0;
    });
}

// Held notes whose envelopes have decayed to nothing give exact zeros, block
// after block, and a note struck after that stretch is heard.
TEST(InstrumentSilence, HeldNotesFallenSilentGiveZerosAndANoteAfterThemIsHeard)
{
    // Attack 0, decay 0.01 and sustain 0 bring each held note to zero after a short decay; release
    // 0.1 is never reached, as no note-off is sent.
    const auto instrument = sineInstrument(0.0, 0.01, 0.0, 0.1);
    ASSERT_NE(instrument, nullptr);
    AudioContext context;
    constexpr int kLongestDecayBlocks = 100;
    constexpr int kSilentBlocks = 8;
    for (const int note : {60, 67, 72}) {
        strike(*instrument, note);
        EXPECT_FALSE(allZero(passSamples(*instrument, context))) << "note " << note << " is heard";
        int blocks = 0;
        // Counts the blocks a note takes to reach exact zeros, up to 100.
        while (blocks < kLongestDecayBlocks && !allZero(passSamples(*instrument, context))) {
            ++blocks;
        }
        ASSERT_LT(blocks, kLongestDecayBlocks) << "note " << note << " decays to silence";
        // Once a voice is silent, eight more blocks must also be exact zeros, while earlier notes
        // stay held.
        for (int block = 0; block < kSilentBlocks; ++block) {
            ASSERT_TRUE(allZero(passSamples(*instrument, context))) << "note " << note << ", block " << block;
        }
    }
    // No note-off was sent, so the three silent voices all stay active.
    EXPECT_EQ(instrument->getVoicePool().getActiveVoices().size(), 3u) << "every note is still held";
}

// Releases of a voice with an amplitude envelope, played through a sine:
// the voice sounds until its ADSR has finished, and its sound ends without
// a jump larger than the waveform's own.
struct ReleaseCase {
    // Name printed for the case, used in place of its values.
    const char* name;
    // Envelope times are in seconds and sustain is a level, passed to the sine_amp ADSR.
    double attack, decay, sustain, release;
    int note;
    // How long the note is held before its note-off, rounded down to whole 512-frame blocks.
    double heldSeconds;
};

// gtest uses this to print a case by its name.
void PrintTo(const ReleaseCase& releaseCase, std::ostream* out)
{
    *out << releaseCase.name;
}

class InstrumentEnvelopeRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(InstrumentEnvelopeRelease, SoundsUntilTheEnvelopeIsDone)
{
    const ReleaseCase& param = GetParam();
    const auto instrument = sineInstrument(param.attack, param.decay, param.sustain, param.release);
    ASSERT_NE(instrument, nullptr);

    AudioContext context;
    const auto blockOf = [&] {
        return passSamples(*instrument, context);
    };
    const auto largestStep = [](const std::vector<double>& samples, size_t from) {
        double step = 0.0;
        for (size_t i = std::max<size_t>(from, 1); i < samples.size(); ++i) {
            step = std::max(step, std::abs(samples[i] - samples[i - 1]));
        }
        return step;
    };

    instrument->getInputs()[0]->push(
        std::make_shared<EventSignal>(EventType::NoteOn, static_cast<uint8_t>(param.note), 100, 0));
    std::vector<double> held;
    // For example, 0.125 s gives 10.77, truncated to 10 held blocks.
    const int heldBlocks = static_cast<int>(param.heldSeconds * 44100 / 512);
    for (int block = 0; block < heldBlocks; ++block) {
        const auto samples = blockOf();
        held.insert(held.end(), samples.begin(), samples.end());
    }
    // The largest step between neighbouring samples over the last 4,096 held samples (fewer if the
    // hold is shorter) is the waveform's own step.
    const double waveformStep = largestStep(held, held.size() - std::min<size_t>(held.size(), 4096));
    ASSERT_GT(waveformStep, 0.0);

    instrument->getInputs()[0]->push(
        std::make_shared<EventSignal>(EventType::NoteOff, static_cast<uint8_t>(param.note), 0, 0));
    // The reference is taken before the note-off pass; exactly one voice must be active.
    const auto& voices = instrument->getVoicePool().getActiveVoices();
    ASSERT_EQ(voices.size(), 1u);
    const auto voice = voices.front();
    // Finds the ADSR copy inside this voice's own graph, so its stage belongs to the voice under
    // test.
    const auto& envelope = dynamic_cast<const Engine::Module::ADSRModule&>(*voice->getGraph().findModule("sine_amp"));
    std::vector<double> tail;
    // The release time plus one second in whole blocks: 1.5 s gives 215 blocks.
    const int longestBlocks = static_cast<int>((param.release + 1.0) * 44100 / 512);
    int block = 0;
    for (; block < longestBlocks && !voice->isFree(); ++block) {
        const auto samples = blockOf();
        tail.insert(tail.end(), samples.begin(), samples.end());
        if (!voice->isFree()) {
            // While the voice is still active its envelope must not be Idle, so an active voice
            // never outlasts its envelope.
            ASSERT_NE(envelope.getStage(), Engine::Module::ADSRModule::Idle) << "block " << block;
        }
    }
    ASSERT_TRUE(voice->isFree()) << "the release ends";
    EXPECT_EQ(envelope.getStage(), Engine::Module::ADSRModule::Idle) << "over when the envelope is done";
    // At least half the release time must be rendered: for 0.3 s, more than 6,615 samples.
    EXPECT_GT(static_cast<double>(tail.size()), 0.5 * param.release * 44100) << "the release is heard";

    // The first sample of the pass after the voice is freed must be exactly zero.
    tail.push_back(blockOf().front());
    EXPECT_EQ(tail.back(), 0.0);
    // Steps over the last 1,024 samples, including that zero, may not exceed the waveform's own
    // step.
    EXPECT_LE(largestStep(tail, tail.size() - 1024), waveformStep) << "no click at the end";
}

// The cases release during the attack, the decay and the sustain, on note 28 (about 41 Hz), and
// with a 1.5 s release.
INSTANTIATE_TEST_SUITE_P(Releases, InstrumentEnvelopeRelease,
                         ::testing::Values(ReleaseCase{"during_the_attack", 0.8, 0.5, 0.8, 1.5, 60, 0.125},
                                           ReleaseCase{"during_the_decay", 0.01, 0.5, 0.5, 0.3, 60, 0.2},
                                           ReleaseCase{"during_the_sustain", 0.01, 0.05, 0.7, 0.3, 60, 0.5},
                                           ReleaseCase{"a_41_hz_note", 0.01, 0.2, 0.7, 0.15, 28, 0.3},
                                           ReleaseCase{"a_long_release", 0.01, 0.1, 0.8, 1.5, 64, 0.3}),
                         [](const ::testing::TestParamInfo<ReleaseCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
