/*
 * Drives the polyrhythmic sequencer through a loopback dispatcher, the way its messages reach it:
 * CircleUpdated, SubdivisionUpdated and NoteUpdated edit its circle list, and sync sets its tempo
 * and phase. The fixture builds one sequencer on track kTrack, delivers each message through the
 * dispatcher's handlers and reads the pattern back with getCircles. Comparing describe() output
 * before and after shows that a refused or throwing message changes nothing. Other tests cover
 * construction, factory naming, the state a clone shares, track filtering, and the handlers
 * leaving the dispatcher when the module is destroyed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "common/SequencerLimits.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/module/PolyrhythmicSequencerModule.hpp"
#include "engine/module/PolyrhythmicSequencerTestMessages.hpp"
#include "engine/signal/SignalType.hpp"
#include "support/LoopbackDispatcher.hpp"

namespace {

using namespace SequencerTest;
using Engine::Module::PolyrhythmicSequencerCircle;
using Engine::Module::PolyrhythmicSequencerModule;
using testing::HasSubstr;
using TestSupport::LoopbackDispatcher;

// Wraps the message in the ANSI escapes for red and for reset and ends it with a newline; this is
// the form in which a refused edit's line is looked for in stderr.
std::string redLine(const std::string& text)
{
    return "\033[31m" + text + "\033[0m\n";
}

std::shared_ptr<PolyrhythmicSequencerModule> makeSequencer(EventDispatcher* dispatcher)
{
    // Creation prints a line, and capturing stderr around it keeps that line out of the test
    // output and out of any later capture.
    testing::internal::CaptureStderr();
    // The cast yields null if the factory's module is not a PolyrhythmicSequencerModule, which the
    // factory test asserts against.
    auto module = std::dynamic_pointer_cast<PolyrhythmicSequencerModule>(
        ModuleFactory::getInstance().create("polyrhythmic_sequencer", dispatcher));
    testing::internal::GetCapturedStderr();
    return module;
}

// A sequencer of track kTrack taking its messages through a loopback
// dispatcher. The pattern edits themselves are tested without a module in
// PolyrhythmicSequencerEditsTest.
class PolyrhythmicSequencerMessagesTest : public testing::Test {
protected:
    PolyrhythmicSequencerMessagesTest() : sequencer(makeSequencer(&loopback.dispatcher))
    {
        // Messages carrying another track are ignored, so every message built here with kTrack
        // reaches this sequencer.
        sequencer->setTrack(kTrack);
    }

    // A fatal assertion inside a helper returns only from the helper, so a test calling deliver
    // goes on after an unhandled message, with the failure recorded.
    void deliver(const std::string& type, const json& data) { ASSERT_TRUE(loopback.deliver(type, data)); }

    // Delivers the message and returns what was printed on the standard error
    // stream meanwhile.
    std::string errorsOf(const std::string& type, const json& data)
    {
        testing::internal::CaptureStderr();
        // Delivery sits between capture and release, so the returned text holds only what this
        // message printed; handled is checked after the capture ends.
        const bool handled = loopback.deliver(type, data);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(handled);
        return errors;
    }

    // Two circles: one subdivision of 4 notes, then one of 3 notes and one of 2.
    void giveTwoCircles()
    {
        // notes(4) starts at note 60, which EachEditMessageReachesThePattern reads back from
        // circle 0.
        deliver("CircleUpdated", burst(0, circleOf(json::array({subdivisionOf(notes(4), 4)}))));
        deliver("CircleUpdated",
                burst(1, circleOf(json::array({subdivisionOf(notes(3, 70), 3), subdivisionOf(notes(2, 80), 2)}))));
        ASSERT_EQ(circles().size(), 2u);
    }

    const std::vector<PolyrhythmicSequencerCircle>& circles() const { return sequencer->getCircles(); }

    // Declared before sequencer so that it is constructed first, since the sequencer's initializer
    // hands its dispatcher to the factory.
    LoopbackDispatcher loopback;
    std::shared_ptr<PolyrhythmicSequencerModule> sequencer;
};

// --- the module itself ---

TEST(PolyrhythmicSequencerModuleTest, ConstructionDeclaresPortParametersAndPrintsItsLine)
{
    testing::internal::CaptureStderr();
    PolyrhythmicSequencerModule module("seq");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "PolyrhythmicSequencerModule initialized with 30 CPM\n");

    ASSERT_EQ(module.getOutputs().size(), 1u);
    EXPECT_TRUE(module.getInputs().empty());
    EXPECT_EQ(module.getOutputs()[0]->getName(), "PolyrhythmicSequencer Event Output");
    EXPECT_EQ(module.getOutputs()[0]->getType(), Engine::Signal::SignalType::Event);
    EXPECT_NE(std::dynamic_pointer_cast<Engine::Module::Param<float>>(module.getParam("CPM")), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<Engine::Module::Param<std::vector<PolyrhythmicSequencerCircle>>>(
                  module.getParam("Circles")),
              nullptr);
    EXPECT_EQ(module.getCpm(), 30.0f);
    EXPECT_EQ(module.getTrack(), -1);
    EXPECT_EQ(module.getPhase(), 0.0);
}

TEST_F(PolyrhythmicSequencerMessagesTest, CopiesShareTheCircleListAndTheTempo)
{
    giveTwoCircles();
    // clone hands back a raw pointer whose ownership the unique_ptr takes; the copy keeps the
    // track.
    std::unique_ptr<Engine::Module::IModule> copyModule(sequencer->clone());
    auto& copy = dynamic_cast<PolyrhythmicSequencerModule&>(*copyModule);
    EXPECT_EQ(copy.getTrack(), kTrack);

    // A copy of the circle list is emptied in circle 0 and set on the copy alone, yet the original
    // then shows the change, as it does the copy's new tempo.
    auto edited = copy.getCircles();
    edited[0].divisions.clear();
    copy.setCircles(edited);
    copy.setCpm(90.0f);
    EXPECT_TRUE(circles()[0].divisions.empty());
    EXPECT_EQ(circles()[1].divisions.at(0).steps.size(), 3u);
    EXPECT_EQ(sequencer->getCpm(), 90.0f);
}

TEST(PolyrhythmicSequencerFactoryTest, TheTypeKeyCreatesASubscribedSequencer)
{
    // A dispatcher made from two null arguments; the test needs only that the factory builds and
    // names the module with it.
    EventDispatcher dispatcher(nullptr, nullptr);
    const auto module = makeSequencer(&dispatcher);

    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->getType(), "polyrhythmic_sequencer");
    // The name is the type key, an underscore and the module's id, e.g. polyrhythmic_sequencer_7
    // for id 7.
    EXPECT_EQ(module->getName(), "polyrhythmic_sequencer_" + std::to_string(module->getId()));
}

// --- the pattern edits ---

TEST_F(PolyrhythmicSequencerMessagesTest, EachEditMessageReachesThePattern)
{
    giveTwoCircles();
    // With new set, the update adds a division to circle 1, which then has three, and
    // NoteUpdated's subdivision 2, note 4 lands in that added division.
    json newDivision = subdivisionUpdate(1, 0, 5);
    newDivision["new"] = true;
    deliver("SubdivisionUpdated", newDivision);
    deliver("NoteUpdated", {{"track", kTrack}, {"circle", 1}, {"subdivision", 2}, {"note", 4}, {"midi", 48}});

    ASSERT_EQ(circles()[1].divisions.size(), 3u);
    EXPECT_EQ(circles()[1].divisions[2].steps.at(4).note, 48);
    // Circle 0 keeps its first note, 60, untouched by the edits to circle 1.
    EXPECT_EQ(circles()[0].divisions.at(0).steps.at(0).note, 60);
}

TEST_F(PolyrhythmicSequencerMessagesTest, MessagesForAnotherTrackAreIgnoredAndTracklessOnesReachEverySequencer)
{
    // A second sequencer on the same dispatcher, on track 2, shows which sequencer each message
    // reaches.
    const auto other = makeSequencer(&loopback.dispatcher);
    other->setTrack(2);
    const json circle = circleOf(json::array({subdivisionOf(notes(3), 3)}));

    // Track 2 reaches only the other sequencer.
    deliver("CircleUpdated", burst(0, circle, 2));
    EXPECT_TRUE(circles().empty());
    EXPECT_EQ(other->getCircles().size(), 1u);

    // Without a track the burst reaches both; the other sequencer's circle 0 is replaced, so it
    // still holds one circle.
    json trackless = burst(0, circle);
    trackless.erase("track");
    deliver("CircleUpdated", trackless);
    EXPECT_EQ(circles().size(), 1u);
    EXPECT_EQ(other->getCircles().size(), 1u);

    // A floating-point or boolean track is read as an int.
    for (const json& track : {json(1.7), json(true)}) {
        // Each of the two messages adds a circle to this sequencer and none to the other one, so
        // both tracks were read as kTrack.
        json message = burst(9, circle);
        message["track"] = track;
        deliver("CircleUpdated", message);
    }
    EXPECT_EQ(circles().size(), 3u);
    EXPECT_EQ(other->getCircles().size(), 1u);

    // Track 4 belongs to neither sequencer, so the note and subdivision updates below must leave
    // the pattern as described here.
    const std::string before = describe(circles());
    deliver("NoteUpdated", {{"circle", 0}, {"subdivision", 0}, {"note", 0}, {"midi", 40}, {"track", 4}});
    json otherTrack = subdivisionUpdate(0, 0, 2);
    otherTrack.update({{"track", 4}, {"new", true}});
    deliver("SubdivisionUpdated", otherTrack);
    EXPECT_EQ(describe(circles()), before);
}

TEST_F(PolyrhythmicSequencerMessagesTest, ARefusedEditPrintsItsRedLineAndKeepsThePattern)
{
    giveTwoCircles();
    const std::string before = describe(circles());
    // One more than the step limit, spelled as it appears in the expected line.
    const std::string tooMany = std::to_string(Common::kMaxSubdivisionSteps + 1);
    // Circle 1 has two divisions, so deleting division 5 is out of range.
    json deleteMissing = subdivisionUpdate(1, 5, 4);
    deleteMissing["deleted"] = true;
    struct Case {
        std::string type;
        json data;
        std::string line;
    };
    // Each case is refused for an index or count out of range: a subdivision of
    // kMaxSubdivisionSteps + 1 steps, circle 3 of two circles, or division 5 of circle 1's two.
    const Case cases[] = {
        {"CircleUpdated", burst(0, circleOf(json::array({json{{"subdivision", Common::kMaxSubdivisionSteps + 1}}}))),
         "Invalid subdivision count in CircleUpdated event: " + tooMany},
        {"NoteUpdated",
         {{"track", kTrack}, {"circle", 3}, {"subdivision", 0}, {"note", 0}, {"midi", 72}},
         "Invalid circle index in NoteUpdated event: 3"},
        {"SubdivisionUpdated", deleteMissing, "Invalid division index in SubdivisionUpdated delete event: 5"},
    };
    for (const Case& c : cases) {
        // HasSubstr lets other output precede or follow the red line; describe shows the pattern
        // unchanged after each refusal.
        EXPECT_THAT(errorsOf(c.type, c.data), HasSubstr(redLine(c.line))) << c.type;
        EXPECT_EQ(describe(circles()), before) << c.type;
    }
}

TEST_F(PolyrhythmicSequencerMessagesTest, AFaultInAMessageThrowsAndKeepsThePattern)
{
    giveTwoCircles();
    const std::string before = describe(circles());
    // The active flag is given as the integer 1 rather than a boolean.
    json badNote = note(61);
    badNote["active"] = 1;
    // The first circle is well formed and the second faulty, so an unchanged pattern shows that no
    // part of the burst was applied before the throw.
    const json circlesWithAFault = json::array({circleOf(json::array({subdivisionOf(notes(3), 3)})),
                                                circleOf(json::array({subdivisionOf(json::array({badNote}), 1)}))});
    json badCircles = burst(0, json());
    badCircles["circles"] = circlesWithAFault;
    json badReplacement = subdivisionUpdate(0, 0, 4);
    // The second note has only value and velocity.
    badReplacement["notes"] = json::array({note(60), json{{"value", 1}, {"velocity", 1}}});
    struct Case {
        std::string type;
        json data;
    };
    const Case cases[] = {
        {"CircleUpdated", badCircles},
        {"NoteUpdated", {{"circle", 0}, {"subdivision", 0}, {"note", 0}, {"midi", 40}, {"active", 1}}},
        {"SubdivisionUpdated", badReplacement},
        {"CircleUpdated", {{"track", "one"}, {"circles", json::array()}}},
    };
    // loopback.deliver is called directly rather than through deliver(), so the json exception
    // reaches EXPECT_THROW; each message is dumped on failure to tell the cases apart.
    for (const Case& c : cases) {
        EXPECT_THROW(loopback.deliver(c.type, c.data), json::exception) << c.data.dump();
        EXPECT_EQ(describe(circles()), before) << c.data.dump();
    }
}

// --- "sync" ---

TEST_F(PolyrhythmicSequencerMessagesTest, SyncSetsTempoAndPhaseAndPrintsItsLine)
{
    struct Case {
        json data;
        float cpm;
        double phase;
        std::string line;
    };
    // A bpm of 99.7 is truncated to 99, phases 1.25 and -0.25 wrap to 0.25 and 0.75, and 3 wraps
    // to 0. A track field does not stop a sync from reaching this sequencer.
    const Case cases[] = {
        {{{"bpm", 120}, {"playhead_phase", 1.25}}, 120.0f, 0.25, "Sync event received: BPM set to 120\n"},
        {{{"bpm", 99.7}, {"playhead_phase", -0.25}}, 99.0f, 0.75, "Sync event received: BPM set to 99\n"},
        {{{"bpm", 60}, {"playhead_phase", 3}, {"track", 7}}, 60.0f, 0.0, "Sync event received: BPM set to 60\n"},
        {{{"bpm", 45}}, 45.0f, 0.0, "Sync event received: BPM set to 45\n"},
    };
    // The cases run in order on one sequencer, so the last one, without playhead_phase, is checked
    // against the 0 that the case before left; it shows only that the tempo is set.
    for (const Case& c : cases) {
        EXPECT_THAT(errorsOf("sync", c.data), HasSubstr(c.line));
        EXPECT_EQ(sequencer->getCpm(), c.cpm);
        EXPECT_DOUBLE_EQ(sequencer->getPhase(), c.phase);
    }
}

TEST_F(PolyrhythmicSequencerMessagesTest, SyncFaults)
{
    // A sync without bpm and one whose bpm of 1e20 cannot be read both throw a json exception and
    // leave the default 30 CPM.
    EXPECT_THROW(loopback.deliver("sync", json::object()), json::exception);
    EXPECT_THROW(loopback.deliver("sync", {{"bpm", 1e20}}), json::exception);
    EXPECT_EQ(sequencer->getCpm(), 30.0f);
    // The tempo is taken before a bad phase is met.
    EXPECT_THROW(loopback.deliver("sync", {{"bpm", 90}, {"playhead_phase", "half"}}), json::exception);
    EXPECT_EQ(sequencer->getCpm(), 90.0f);
    // The phase stays 0 because the throw comes before it is set.
    EXPECT_EQ(sequencer->getPhase(), 0.0);
}

// --- the handlers' lifetime ---

TEST(PolyrhythmicSequencerDispatchTest, HandlersReachTheSequencerOnlyWhileItExists)
{
    LoopbackDispatcher loopback;
    // The handlers the dispatcher holds before the module exists, for comparison once it is
    // destroyed.
    const std::size_t base = loopback.dispatcher.handlerCount();
    // Held until the end so the creation and sync lines stay out of the test output.
    testing::internal::CaptureStderr();
    auto module = std::dynamic_pointer_cast<PolyrhythmicSequencerModule>(
        ModuleFactory::getInstance().create("polyrhythmic_sequencer", &loopback.dispatcher));
    ASSERT_NE(module, nullptr);

    // The module's track is never set and burst is given -1, while the other three messages carry
    // no track at all; each of them reaches the module.
    ASSERT_TRUE(loopback.deliver("CircleUpdated", burst(0, circleOf(json::array({subdivisionOf(notes(3), 3)})), -1)));
    // A new subdivision gives circle 0 a second division, and the note update sets its first
    // division's first step to 48.
    ASSERT_TRUE(
        loopback.deliver("SubdivisionUpdated", {{"circle", 0}, {"sub_id", 0}, {"subdivision", 2}, {"new", true}}));
    ASSERT_TRUE(loopback.deliver("NoteUpdated", {{"circle", 0}, {"subdivision", 0}, {"note", 0}, {"midi", 48}}));
    ASSERT_TRUE(loopback.deliver("sync", {{"bpm", 75}}));
    ASSERT_EQ(module->getCircles().size(), 1u);
    EXPECT_EQ(module->getCircles()[0].divisions.size(), 2u);
    EXPECT_EQ(module->getCircles()[0].divisions[0].steps[0].note, 48);
    EXPECT_EQ(module->getCpm(), 75.0f);

    // Once the module is gone its handlers are gone too: nothing reaches it.
    module.reset();
    // Releasing the last owner returns the handler count to its starting value, so the module's
    // handlers are removed with it.
    EXPECT_EQ(loopback.dispatcher.handlerCount(), base);
    testing::internal::GetCapturedStderr();
}

} // namespace
