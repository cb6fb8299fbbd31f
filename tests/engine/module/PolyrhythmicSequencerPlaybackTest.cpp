/*
 * Drives one polyrhythmic sequencer pass by pass and reads the note-on and note-off events its
 * output sends to a connected input port. Patterns are built with applyCircleUpdated or
 * applySubdivisionUpdated and passed through keepTime before being set on the module. Each pass
 * may first be handed the engine's phase; otherwise the module advances its own. Tests cover step
 * and note lengths in samples, phase wrapping, which steps sound as the phase jumps, mute and
 * solo, a copy's pending notes, and, parameterised by ring sizes and tempo, onsets placed to the
 * sample.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/module/PolyrhythmicSequencerModule.hpp"
#include "engine/module/sequencer/PolyrhythmicSequencerEdits.hpp"
#include "engine/port/InputPort.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/signal/SignalType.hpp"

namespace {

using Engine::Module::PolyrhythmicSequencerDivision;
using Engine::Module::PolyrhythmicSequencerModule;
using nlohmann::json;
namespace EventType = Engine::Signal::EventType;

// At 120 cycles per minute a cycle lasts 60 / 120 × 44100 = 22050 samples.
constexpr double kCpm120Cycle = 22050.0; // samples at 44,100 Hz
// Frames per pass: the phase increments below are the cycle rate times 512, so each pass covers
// 512 samples.
constexpr int kFrames = 512;

// A step as the circle message carries it; duration is the duration step that a step's length is
// divided by, 4 by default, and value 0 plays nothing.
json note(int value, bool active = true, int duration = 4, int velocity = 100)
{
    return {{"value", value}, {"velocity", velocity}, {"active", active}, {"duration", duration}};
}

// A ring whose subdivision is set to the number of notes given.
json ringOf(json notes, const std::string& mod = "default")
{
    return {{"subdivision", notes.size()}, {"mod", mod}, {"notes", std::move(notes)}};
}

// Four steps playing 60 to 63.
json fourNotes()
{
    return ringOf(json::array({note(60), note(61), note(62), note(63)}));
}

// An event as the instrument hears it: its type, then its first two data bytes as note and
// velocity.
struct Heard {
    int type;
    int note;
    int velocity;

    bool operator==(const Heard&) const = default;
};

Heard on(int noteNumber, int velocity = 100)
{
    return {EventType::NoteOn, noteNumber, velocity};
}

// Note-offs are expected with velocity 0.
Heard off(int noteNumber)
{
    return {EventType::NoteOff, noteNumber, 0};
}

class PolyrhythmicSequencerPlaybackTest : public testing::Test {
protected:
    PolyrhythmicSequencerPlaybackTest()
    {
        // The constructor's line is captured and dropped.
        testing::internal::CaptureStderr();
        sequencer = std::make_shared<PolyrhythmicSequencerModule>("polyrhythmic_sequencer_1");
        testing::internal::GetCapturedStderr();
        sequencer->setCpm(120.0f);
        // pass() reads back from instrumentInput every event the sequencer sends.
        sequencer->getOutputs()[0]->connect(instrumentInput);
    }

    // Replaces the first circle with one made of these rings, as the user
    // interface's burst does.
    void giveCircle(json rings)
    {
        edit(Engine::Module::applyCircleUpdated,
             {{"reset", true},
              {"circle_idx", 0},
              {"circles", json::array({json{{"subdivisions", std::move(rings)}}})}});
    }

    // The sequencer's pattern after the message, as its handler would leave it.
    void edit(Engine::Module::PatternEdit (*apply)(const Engine::Module::PolyrhythmicSequencerPattern&, const json&),
              const json& data)
    {
        // The edit is computed from the current circles; a refused edit leaves no pattern and
        // fails the assertion, which returns from this helper only.
        auto edited = apply(sequencer->getCircles(), data);
        ASSERT_TRUE(edited.pattern.has_value()) << data.dump();
        // keepTime gets the old circles, the edited ones and the last pass's phase while the old
        // pattern is still the module's; lastPassPhase is empty before the first pass.
        Engine::Module::keepTime(sequencer->getCircles(), *edited.pattern, lastPassPhase);
        sequencer->setCircles(std::move(*edited.pattern));
    }

    // One pass, with the engine's phase when given; the events it sent.
    std::vector<Heard> pass(std::optional<double> enginePhase = std::nullopt)
    {
        if (enginePhase) {
            sequencer->setPhase(*enginePhase);
        }
        sequencer->process(context);
        // Read after process, so it is the phase this pass played at, given or advanced, for the
        // next edit's keepTime.
        lastPassPhase = sequencer->getPhase();
        std::vector<Heard> heard;
        // Drained until receive returns null, so each pass returns only its own events.
        while (const auto signal = instrumentInput->receive()) {
            const auto event = std::dynamic_pointer_cast<Engine::Signal::EventSignal>(signal);
            heard.push_back({event->getEventType(), event->getData()[0], event->getData()[1]});
        }
        return heard;
    }

    // The note-ons of each pass, driven by the engine's phases.
    std::vector<std::vector<int>> notesStartedAt(const std::vector<double>& phases)
    {
        std::vector<std::vector<int>> started;
        for (double enginePhase : phases) {
            std::vector<int> notes;
            // Note-offs are dropped; only which notes start in each pass is compared.
            for (const Heard& event : pass(enginePhase)) {
                if (event.type == EventType::NoteOn) {
                    notes.push_back(event.note);
                }
            }
            started.push_back(notes);
        }
        return started;
    }

    const PolyrhythmicSequencerDivision& division(std::size_t index = 0) const
    {
        // The division at that index in circle 0; at() throws if it is absent.
        return sequencer->getCircles().at(0).divisions.at(index);
    }

    std::shared_ptr<PolyrhythmicSequencerModule> sequencer;
    std::shared_ptr<Engine::Port::InputPort> instrumentInput
        = std::make_shared<Engine::Port::InputPort>("in", Engine::Signal::SignalType::Event);
    AudioContext context;
    // The phase of the last pass through pass(), which the handlers' edits keep time by.
    std::optional<double> lastPassPhase;
};

TEST_F(PolyrhythmicSequencerPlaybackTest, StepLengthIsTheCycleCutByTheDivision)
{
    struct Case {
        int steps;
        std::uint64_t samplesPerStep;
    };
    // Each length is 22050 divided by the step count and rounded down: 22050 / 4 = 5512.5 gives
    // 5512, and 22050 / 64 ≈ 344.53 gives 344.
    for (const Case& c : {Case{1, 22050}, Case{3, 7350}, Case{4, 5512}, Case{7, 3150}, Case{64, 344}}) {
        giveCircle(json::array({json{{"subdivision", c.steps}}}));
        // samplesPerStep is read after a pass, where the tests see it set.
        pass(0.0);
        EXPECT_EQ(division().samplesPerStep, c.samplesPerStep) << c.steps;
    }
}

// A note of `samples` started in block k ends `samples` after that block's
// start: in block k + ceil(samples / 512) - 1.
TEST_F(PolyrhythmicSequencerPlaybackTest, NoteLengthIsTheStepCutByItsDurationStep)
{
    struct Case {
        int durationStep;
        int samples;
    };
    // Durations in samples for a 5512-sample step: step 1 keeps it whole and 4 gives 1378. Steps 0
    // and -3 give the whole step as 1 does, and 16 gives 344, as 20 also does.
    const Case cases[] = {{1, 5512}, {4, 1378}, {0, 5512}, {-3, 5512}, {16, 344}, {20, 344}};
    for (const Case& c : cases) {
        // Given at the end of a cycle, the ring plays from the next one's start.
        pass(0.9);
        giveCircle(json::array({ringOf(json::array({note(60, true, c.durationStep), note(0), note(0), note(0)}))}));
        // The first pass at phase 0 after the new circle sends nothing; the note-on comes in the
        // pass after it, which counts as block k.
        ASSERT_TRUE(pass(0.0).empty());
        std::vector<Heard> heard = pass(0.0);
        ASSERT_FALSE(heard.empty());
        ASSERT_EQ(heard.front(), on(60)) << c.durationStep;

        int blocksAfterStart = 0;
        // The passes stay at phase 0, so only the note-off is awaited; the cap of 20 ends the loop
        // if it never comes.
        while (std::find(heard.begin(), heard.end(), off(60)) == heard.end() && blocksAfterStart < 20) {
            heard = pass(0.0);
            ++blocksAfterStart;
        }
        // E.g. for 5512 samples, ceil(5512 / 512) = 11, so the note-off comes 10 passes after the
        // note-on; 344 samples end in the note-on's own block, 0 passes later.
        EXPECT_EQ(blocksAfterStart, (c.samples + kFrames - 1) / kFrames - 1) << c.durationStep;
    }
}

TEST_F(PolyrhythmicSequencerPlaybackTest, NoteOffOfA1378SampleNoteComesTwoBlocksLater)
{
    giveCircle(json::array({ringOf(json::array({note(60, true, 4), note(0), note(0), note(0)}))}));
    pass(0.0);
    EXPECT_EQ(pass(0.0), std::vector<Heard>{on(60)}); // block k
    EXPECT_TRUE(pass(0.0).empty()); // k + 1

    // process is called directly, not through pass(), to read the single note-off and its offset:
    // 1378 − 2 × 512 = 354 frames into block k + 2.
    sequencer->process(context); // k + 2
    const auto noteOff = std::dynamic_pointer_cast<Engine::Signal::EventSignal>(instrumentInput->receive());
    ASSERT_NE(noteOff, nullptr);
    EXPECT_EQ(noteOff->getEventType(), EventType::NoteOff);
    EXPECT_EQ(instrumentInput->receive(), nullptr);
    EXPECT_EQ(noteOff->getSampleOffset(), 1378 - 2 * kFrames);
    EXPECT_TRUE(pass(0.0).empty());
}

TEST_F(PolyrhythmicSequencerPlaybackTest, SetPhaseStoresThePhaseInTheCycleForOnePass)
{
    struct Case {
        double given, stored;
    };
    // Phases wrap into [0, 1): 1.25 gives 0.25, -0.25 gives 0.75, whole numbers give 0, and NaN
    // and infinity also give 0.
    for (const Case& c : {Case{1.25, 0.25}, Case{-0.25, 0.75}, Case{0.5, 0.5}, Case{3.0, 0.0}, Case{-2.0, 0.0},
                          Case{NAN, 0.0}, Case{INFINITY, 0.0}}) {
        EXPECT_DOUBLE_EQ(sequencer->setPhase(c.given), c.stored) << c.given;
        EXPECT_DOUBLE_EQ(sequencer->getPhase(), c.stored) << c.given;
    }
    // At 120 CPM one 512-frame pass moves the phase 120 / (44100 × 60) × 512 ≈ 0.0232 cycle.
    const double increment = 120.0 / (44100 * 60.0) * kFrames;
    pass(0.5);
    // A pass given a phase plays at it and leaves it there; only the next pass without one
    // advances it.
    EXPECT_DOUBLE_EQ(sequencer->getPhase(), 0.5);
    pass();
    EXPECT_DOUBLE_EQ(sequencer->getPhase(), 0.5 + increment);
}

TEST_F(PolyrhythmicSequencerPlaybackTest, WithoutTheEnginesPhaseTheModuleAdvancesItsOwn)
{
    sequencer->setCpm(30.0f);
    const double increment = 30.0 / (44100 * 60.0) * kFrames;
    pass();
    EXPECT_DOUBLE_EQ(sequencer->getPhase(), increment);
    pass();
    EXPECT_DOUBLE_EQ(sequencer->getPhase(), 2 * increment);

    // From 0.999 the first pass plays at that phase and the second advances it past 1, wrapping to
    // about 0.0048.
    sequencer->setPhase(0.999);
    pass();
    pass();
    EXPECT_NEAR(sequencer->getPhase(), 0.999 + increment - 1.0, 1e-12);

    const double before = sequencer->getPhase();
    // Neither a zero tempo nor, below, a zero sample rate moves the phase.
    sequencer->setCpm(0.0f);
    pass();
    EXPECT_EQ(sequencer->getPhase(), before);
    sequencer->setCpm(30.0f);
    context.sampleRate = 0;
    pass();
    EXPECT_EQ(sequencer->getPhase(), before);
}

TEST_F(PolyrhythmicSequencerPlaybackTest, RingsWithSeveralPositionsPlayEachStepTheyEnter)
{
    giveCircle(json::array({fourNotes()}));
    // 0.6 jumps over step 1 and 0.05 wraps into the next cycle. A step
    // entered in a pass sounds in it.
    const std::vector<std::vector<int>> started = notesStartedAt({0.3, 0.32, 0.8, 0.05, 0.6, 0.61, 0.62});
    // 0.3 lies in step 1 of four and a fresh ring plays it. From 0.32 to 0.8 only step 3, where
    // the phase lands, sounds and step 2 is passed over. 0.61 and 0.62 stay in step 2.
    const std::vector<std::vector<int>> expected = {{61}, {}, {63}, {60}, {62}, {}, {}};
    EXPECT_EQ(started, expected);
}

TEST_F(PolyrhythmicSequencerPlaybackTest, AFreshRingPlaysTheStepThePhaseLiesInEvenStepZeroAtTheStart)
{
    giveCircle(json::array({ringOf(json::array({note(60), note(0), note(0), note(0)}))}));
    // From play start on the module's own clock: step 0 sounds in the first
    // pass, and only once in the whole first cycle.
    std::vector<Heard> noteOns;
    // 43 passes are 43 × 512 = 22016 samples, just short of the 22050-sample cycle, so the run
    // stays in the first cycle.
    for (int i = 0; i < 43; ++i) {
        for (const Heard& event : pass()) {
            if (event.type == EventType::NoteOn) {
                noteOns.push_back(event);
            }
        }
        if (i == 0) {
            EXPECT_EQ(noteOns.size(), 1u);
        }
    }
    EXPECT_EQ(noteOns, std::vector<Heard>{on(60)});

    // A burst replacing the circles while playing brings the new ring in at
    // its next step, not at the step the phase lies in.
    EXPECT_EQ(notesStartedAt({0.1, 0.2, 0.22}), (std::vector<std::vector<int>>{{60}, {}, {}}));
    // Given while the last pass stood at 0.22, inside step 0, the new ring waits for the wrap to
    // 0.02 before it sounds 64.
    giveCircle(json::array({ringOf(json::array({note(64), note(0), note(0), note(0)}))}));
    EXPECT_EQ(notesStartedAt({0.22, 0.23, 0.6, 0.02}), (std::vector<std::vector<int>>{{}, {}, {}, {64}}));
}

TEST_F(PolyrhythmicSequencerPlaybackTest, ARingWithOnePositionPlaysOncePerCycleAtItsStart)
{
    struct Case {
        const char* ring;
        json subdivisionUpdate; // applied to the circle's first ring when not null
    };
    // All three rings are expected to sound once per cycle: at the fresh ring's first pass and
    // after each wrap, at 0.05 and 0.02.
    const Case cases[] = {
        {"one note", json()},
        {"one note on four steps",
         {{"circle", 0}, {"sub_id", 0}, {"subdivision", 4}, {"notes", json::array({note(60)})}}},
        {"three notes on one step",
         {{"circle", 0}, {"sub_id", 0}, {"subdivision", 1}, {"notes", json::array({note(60), note(61), note(62)})}}},
    };
    for (const Case& c : cases) {
        // The circle is given afresh for each case, so each case starts from a fresh ring.
        giveCircle(json::array({ringOf(json::array({note(60)}))}));
        if (!c.subdivisionUpdate.is_null()) {
            edit(Engine::Module::applySubdivisionUpdated, c.subdivisionUpdate);
        }
        const auto started = notesStartedAt({0.1, 0.5, 0.9, 0.05, 0.5, 0.95, 0.02, 0.4});
        const std::vector<std::vector<int>> expected = {{60}, {}, {}, {60}, {}, {}, {60}, {}};
        EXPECT_EQ(started, expected) << c.ring;
    }

    // On its own clock, over two and a half cycles: the first pass and two cycle starts.
    giveCircle(json::array({ringOf(json::array({note(60)}))}));
    sequencer->setPhase(0.0);
    int noteOns = 0;
    // 108 passes are 55296 samples, about 2.5 cycles of 22050: note-ons come in the first pass and
    // at the starts of the next two cycles.
    for (int i = 0; i < 108; ++i) {
        for (const Heard& event : pass()) {
            noteOns += event.type == EventType::NoteOn ? 1 : 0;
        }
    }
    EXPECT_EQ(noteOns, 3);
}

TEST_F(PolyrhythmicSequencerPlaybackTest, MutedRingsKeepTheirStateAndSoloRingsPlay)
{
    giveCircle(json::array(
        {ringOf(json::array({note(50), note(51)}), "mute"), ringOf(json::array({note(70), note(71)}), "solo")}));
    // At 0.6 the two-step solo ring is in step 1 and plays 71; the muted ring sends nothing, and a
    // second pass at the same phase sends nothing either.
    EXPECT_EQ(notesStartedAt({0.6, 0.6}), (std::vector<std::vector<int>>{{71}, {}}));
    // The muted ring's state stays as built: no step length, no step seen, position 0.
    EXPECT_EQ(division(0).samplesPerStep, 0u);
    EXPECT_EQ(division(0).currentStep, PolyrhythmicSequencerDivision::kNoStepSeen);
    EXPECT_EQ(division(0).stepPosition, 0u);
    EXPECT_EQ(division(1).currentStep, 1);
    // The solo ring stands floor(22050 × 0.6) − 11025 = 13230 − 11025 = 2205 samples into step 1.
    EXPECT_EQ(division(1).stepPosition, static_cast<std::uint64_t>(std::floor(kCpm120Cycle * 0.6)) - 11025u);
}

TEST_F(PolyrhythmicSequencerPlaybackTest, SilentStepsMoveTheRingOnWithoutPlaying)
{
    giveCircle(json::array({ringOf(json::array({note(60), note(0), note(62, false), note(63)}))}));
    // 0.3 lands on step 1 (value 0) and 0.55 on step 2 (inactive), both silent; 0.8 plays step 3's
    // 63, and 0.85 stays in that step.
    EXPECT_EQ(notesStartedAt({0.3, 0.55, 0.8, 0.85}), (std::vector<std::vector<int>>{{}, {}, {63}, {}}));
    EXPECT_EQ(division().currentStep, 3);
}

TEST_F(PolyrhythmicSequencerPlaybackTest, RingsWithoutStepsOrStepLengthPlayNothing)
{
    giveCircle(json::array({json{{"subdivision", 0}}, fourNotes()}));
    sequencer->setCpm(3.0e6f); // a cycle shorter than four samples
    // At that tempo a cycle is 60 / 3e6 × 44100 ≈ 0.882 samples, and a quarter of it rounds down
    // to 0. The four-step ring therefore plays nothing, as the ring of 0 steps does.
    EXPECT_EQ(notesStartedAt({0.3, 0.6}), (std::vector<std::vector<int>>{{}, {}}));
    EXPECT_EQ(division(1).samplesPerStep, 0u);
    EXPECT_EQ(division(1).currentStep, PolyrhythmicSequencerDivision::kNoStepSeen);
}

TEST_F(PolyrhythmicSequencerPlaybackTest, EventsCarryTheLowBytesOfNoteAndVelocity)
{
    // Note 300 and velocity 356 are sent as 300 & 0xFF = 44 and 356 & 0xFF = 100. Duration step 16
    // of an 11025-sample step is 689 samples, so the note-off comes in the next pass.
    giveCircle(json::array({ringOf(json::array({note(300, true, 16, 356), note(0)}))}));
    EXPECT_EQ(pass(0.1), std::vector<Heard>{on(44, 100)});
    EXPECT_EQ(pass(0.1), std::vector<Heard>{off(44)});
}

TEST_F(PolyrhythmicSequencerPlaybackTest, PendingNotesAreSentAfterTheClockStops)
{
    // A whole-step note in a two-step ring lasts 11025 samples; 30 passes at zero tempo cover
    // 15360 samples, enough for the note-off while no new step starts.
    giveCircle(json::array({ringOf(json::array({note(60, true, 1), note(0)}))}));
    std::vector<Heard> heard = pass(0.1);
    sequencer->setCpm(0.0f);
    for (int i = 0; i < 30; ++i) {
        for (const Heard& event : pass()) {
            heard.push_back(event);
        }
    }
    EXPECT_EQ(heard, (std::vector<Heard>{on(60), off(60)}));
}

TEST_F(PolyrhythmicSequencerPlaybackTest, ACopyCarriesThePendingNotesAndThePhase)
{
    giveCircle(json::array({fourNotes()}));
    EXPECT_EQ(pass(0.3), std::vector<Heard>{on(61)});
    // The clone is taken while the note-off for 61 is still pending.
    std::unique_ptr<Engine::Module::IModule> copyModule(sequencer->clone());
    auto& copy = dynamic_cast<PolyrhythmicSequencerModule&>(*copyModule);
    EXPECT_DOUBLE_EQ(copy.getPhase(), 0.3);

    // At 1378 samples the note-off falls in the third pass; it arrives at the input that the
    // original's output was connected to.
    for (int block = 0; block < 3; ++block) {
        copy.setPhase(0.3);
        copy.process(context);
    }
    const auto signal = std::dynamic_pointer_cast<Engine::Signal::EventSignal>(instrumentInput->receive());
    ASSERT_NE(signal, nullptr);
    EXPECT_EQ(signal->getEventType(), EventType::NoteOff);
    EXPECT_EQ(signal->getData()[0], 61);
}

// The onsets of rings driven as the engine drives them, the phase of each
// pass handed with its rate: every note-on falls on its step's frame to the
// sample, every note-off its duration after it.
struct OnsetCase {
    std::vector<int> rings; // steps of each ring of the circle
    double bpm;
};

// gtest prints a failing case's parameter with this, e.g. 3_4_120bpm.
void PrintTo(const OnsetCase& onsetCase, std::ostream* out)
{
    for (const int steps : onsetCase.rings) {
        *out << steps << "_";
    }
    *out << onsetCase.bpm << "bpm";
}

class PolyrhythmicSequencerOnsetTest : public PolyrhythmicSequencerPlaybackTest,
                                       public testing::WithParamInterface<OnsetCase> {};

TEST_P(PolyrhythmicSequencerOnsetTest, NotesFallOnTheirStepsFrameToTheSample)
{
    const OnsetCase& param = GetParam();
    json rings = json::array();
    for (size_t ring = 0; ring < param.rings.size(); ++ring) {
        json notes = json::array();
        for (int k = 0; k < param.rings[ring]; ++k) {
            // Ring r's notes start at 40 + 20r, so note / 20 − 2 gives back the ring as long as it
            // has at most 20 steps.
            notes.push_back(note(40 + 20 * static_cast<int>(ring) + k));
        }
        rings.push_back(ringOf(std::move(notes)));
    }
    giveCircle(std::move(rings));
    sequencer->setCpm(static_cast<float>(param.bpm));

    // The engine's playhead moves half as fast as the module's own clock.
    const double cyclesPerFrame = param.bpm / (44100 * 60.0) / 2.0;
    // The module's cycle in whole samples at its own tempo, e.g. 22050 at 120 BPM; the expected
    // note lengths are derived from it.
    const double cycle = std::trunc(60.0 / param.bpm * 44100);
    struct Onset {
        int note;
        double frame;
    };
    std::vector<Onset> noteOns;
    std::vector<Onset> noteOffs;
    double playhead = 0.0;
    // Enough passes for 2.5 cycles of the engine's playhead, e.g. 2.5 / 2.2676e-5 / 512 ≈ 215 at
    // 120 BPM.
    const int passes = static_cast<int>(2.5 / cyclesPerFrame / kFrames);
    for (int block = 0; block < passes; ++block) {
        // The playhead is advanced before it is handed over, so each pass gets the phase at the
        // end of the block it renders, together with the rate.
        playhead = std::fmod(playhead + cyclesPerFrame * kFrames, 1.0);
        sequencer->setPhase(playhead, cyclesPerFrame);
        sequencer->process(context);
        while (const auto signal = instrumentInput->receive()) {
            const auto event = std::dynamic_pointer_cast<Engine::Signal::EventSignal>(signal);
            // Every offset must lie inside the 512-frame block.
            ASSERT_GE(event->getSampleOffset(), 0);
            ASSERT_LT(event->getSampleOffset(), kFrames);
            const Onset onset{event->getData()[0], static_cast<double>(block * kFrames + event->getSampleOffset())};
            (event->getEventType() == EventType::NoteOn ? noteOns : noteOffs).push_back(onset);
        }
    }

    size_t expectedOnsets = 0;
    for (size_t ring = 0; ring < param.rings.size(); ++ring) {
        const int steps = param.rings[ring];
        std::vector<Onset> ringOnsets;
        std::copy_if(noteOns.begin(), noteOns.end(), std::back_inserter(ringOnsets), [&](const Onset& onset) {
            return onset.note / 20 == 2 + static_cast<int>(ring);
        });
        // Step r of cycle c begins where the phase reaches c + r / steps.
        for (size_t n = 0; n < ringOnsets.size(); ++n) {
            const double stepsIn = static_cast<double>(n);
            const double cycles = std::floor(stepsIn / steps);
            const double r = stepsIn - cycles * steps;
            // E.g. for a 4-step ring at 120 BPM, the fifth onset is step 0 of cycle 1, ideally at
            // 1 / 2.2676e-5 = 44100 frames.
            const double ideal = (cycles + r / steps) / cyclesPerFrame;
            EXPECT_NEAR(ringOnsets[n].frame, ideal, 1.0) << "ring " << ring << ", note " << n;
            EXPECT_EQ(ringOnsets[n].note, 40 + 20 * static_cast<int>(ring) + static_cast<int>(r));
        }
        // 2.5 cycles hold at least two full cycles of onsets.
        EXPECT_GE(ringOnsets.size(), static_cast<size_t>(2 * steps)) << "ring " << ring;
        expectedOnsets += ringOnsets.size();
    }
    // No note-on falls outside the rings' note ranges.
    EXPECT_EQ(noteOns.size(), expectedOnsets);

    for (const Onset& noteOn : noteOns) {
        const int steps = param.rings[static_cast<size_t>(noteOn.note / 20 - 2)];
        // The length at the default duration step 4 of the module's own step: e.g. 3 steps at 120
        // BPM give floor(7350 / 4) = 1837 samples.
        const double duration = std::floor(std::floor(cycle / steps) / 4);
        const auto noteOff = std::find_if(noteOffs.begin(), noteOffs.end(), [&](const Onset& candidate) {
            return candidate.note == noteOn.note && candidate.frame > noteOn.frame;
        });
        // A note whose note-off would come after the last pass has none to check.
        if (noteOff != noteOffs.end()) {
            EXPECT_EQ(noteOff->frame, noteOn.frame + duration) << "note " << noteOn.note << " at " << noteOn.frame;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rings, PolyrhythmicSequencerOnsetTest,
                         testing::Values(OnsetCase{{3}, 35}, OnsetCase{{3}, 120}, OnsetCase{{3}, 232},
                                         OnsetCase{{4}, 35}, OnsetCase{{4}, 120}, OnsetCase{{4}, 232},
                                         OnsetCase{{5}, 35}, OnsetCase{{5}, 120}, OnsetCase{{5}, 232},
                                         OnsetCase{{12}, 35}, OnsetCase{{12}, 120}, OnsetCase{{12}, 232},
                                         OnsetCase{{3, 4}, 35}, OnsetCase{{3, 4}, 120}, OnsetCase{{3, 4}, 232}),
                         [](const testing::TestParamInfo<OnsetCase>& info) {
                             std::string name;
                             for (const int steps : info.param.rings) {
                                 name += std::to_string(steps) + "_";
                             }
                             // The bpm is cast to int for the name, e.g. 3_4_232bpm.
                             return name + std::to_string(static_cast<int>(info.param.bpm)) + "bpm";
                         });

} // namespace
