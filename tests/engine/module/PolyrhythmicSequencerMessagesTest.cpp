#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "common/SequencerLimits.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/module/PolyrhythmicSequencerModule.hpp"
#include "engine/signal/SignalType.hpp"
#include "support/LoopbackDispatcher.hpp"

namespace {

using Engine::Module::PolyrhythmicSequencerCircle;
using Engine::Module::PolyrhythmicSequencerDivision;
using Engine::Module::PolyrhythmicSequencerMode;
using Engine::Module::PolyrhythmicSequencerModule;
using nlohmann::json;
using TestSupport::LoopbackDispatcher;

constexpr int kTrack = 1;

json note(int value, int velocity = 100, bool active = true, int duration = 1)
{
    return {{"value", value}, {"velocity", velocity}, {"active", active}, {"duration", duration}};
}

json notes(int count, int firstValue = 60)
{
    json list = json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back(note(firstValue + i));
    }
    return list;
}

json circleOf(json subdivisions)
{
    return {{"mute", false}, {"solo", false}, {"subdivisions", std::move(subdivisions)}};
}

json subdivisionOf(json noteList, int subdivision, const std::string& mod = "default")
{
    return {{"subdivision", subdivision}, {"mod", mod}, {"notes", std::move(noteList)}};
}

// One message of the burst the user interface sends for a circle.
json burst(int circleIndex, json circle, int track = kTrack)
{
    return {{"reset", true},          {"track", track},         {"circle_idx", circleIndex},
            {"deleted", false},       {"deleted_circle_idx", -1}, {"circles", json::array({std::move(circle)})}};
}

// The whole pattern as text, playback state included, to show that a refused
// message changed nothing.
std::string describe(const std::vector<PolyrhythmicSequencerCircle>& circles)
{
    std::ostringstream text;
    for (const auto& circle : circles) {
        text << "circle[";
        for (const auto& division : circle.divisions) {
            text << "div " << division.division << " rot " << division.rotation << " mode "
                 << static_cast<int>(division.mode) << " pos " << division.stepPosition << " sps "
                 << division.samplesPerStep << " cur " << division.currentStep << " steps(";
            for (const auto& step : division.steps) {
                text << step.note << "/" << step.velocity << "/" << step.active << "/" << step.durationStep << "/"
                     << step.offset << " ";
            }
            text << ") ";
        }
        text << "] ";
    }
    return text.str();
}

std::string redLine(const std::string& text)
{
    return "\033[31m" + text + "\033[0m\n";
}

class PolyrhythmicSequencerMessagesTest : public testing::Test {
protected:
    PolyrhythmicSequencerMessagesTest()
    {
        testing::internal::CaptureStderr();
        sequencer = std::make_shared<PolyrhythmicSequencerModule>("polyrhythmic_sequencer_1");
        testing::internal::GetCapturedStderr();
        sequencer->setTrack(kTrack);
    }

    // Two circles: one subdivision of 4 notes, then one of 3 notes and one of 2.
    void giveTwoCircles()
    {
        sequencer->onCircleUpdated(burst(0, circleOf(json::array({subdivisionOf(notes(4), 4)}))));
        sequencer->onCircleUpdated(
            burst(1, circleOf(json::array({subdivisionOf(notes(3, 70), 3), subdivisionOf(notes(2, 80), 2)}))));
        ASSERT_EQ(circles().size(), 2u);
    }

    // Runs a handler and returns what it printed on the standard error stream.
    template <typename Handler>
    std::string errorsOf(Handler handler, const json& data)
    {
        testing::internal::CaptureStderr();
        (sequencer.get()->*handler)(data);
        return testing::internal::GetCapturedStderr();
    }

    const std::vector<PolyrhythmicSequencerCircle>& circles() const { return sequencer->getCircles(); }
    const PolyrhythmicSequencerDivision& division(std::size_t circle, std::size_t index) const
    {
        return circles().at(circle).divisions.at(index);
    }

    std::shared_ptr<PolyrhythmicSequencerModule> sequencer;
};

// --- the module itself ---

TEST_F(PolyrhythmicSequencerMessagesTest, ConstructionDeclaresPortParametersAndPrintsItsLine)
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
    std::unique_ptr<Engine::Module::IModule> copyModule(sequencer->clone());
    auto& copy = dynamic_cast<PolyrhythmicSequencerModule&>(*copyModule);
    EXPECT_EQ(copy.getTrack(), kTrack);

    copy.onCircleUpdated(burst(0, circleOf(json::array())));
    copy.setCpm(90.0f);
    EXPECT_TRUE(circles()[0].divisions.empty());
    EXPECT_EQ(division(1, 0).steps.size(), 3u);
    EXPECT_EQ(sequencer->getCpm(), 90.0f);
}

TEST(PolyrhythmicSequencerFactoryTest, TheTypeKeyCreatesASubscribedSequencer)
{
    EventDispatcher dispatcher(nullptr, nullptr);
    testing::internal::CaptureStderr();
    const auto module = ModuleFactory::getInstance().create("polyrhythmic_sequencer", &dispatcher);
    testing::internal::GetCapturedStderr();

    ASSERT_NE(std::dynamic_pointer_cast<PolyrhythmicSequencerModule>(module), nullptr);
    EXPECT_EQ(module->getType(), "polyrhythmic_sequencer");
    EXPECT_EQ(module->getName(), "polyrhythmic_sequencer_" + std::to_string(module->getId()));
}

// --- "CircleUpdated" ---

TEST_F(PolyrhythmicSequencerMessagesTest, BurstReplacesAtItsIndexOrAppendsAtTheEnd)
{
    giveTwoCircles();
    struct Case {
        int circleIndex;
        std::size_t expectedCount;
        std::size_t changedCircle;
    };
    for (const Case& c : {Case{0, 2, 0}, Case{2, 3, 2}, Case{7, 4, 3}}) {
        sequencer->onCircleUpdated(burst(c.circleIndex, circleOf(json::array({subdivisionOf(notes(5, 40), 5)}))));
        ASSERT_EQ(circles().size(), c.expectedCount) << c.circleIndex;
        EXPECT_EQ(division(c.changedCircle, 0).steps.at(0).note, 40) << c.circleIndex;
    }
    EXPECT_EQ(division(1, 0).steps.at(0).note, 70);
}

TEST_F(PolyrhythmicSequencerMessagesTest, WithoutCircleIndexEveryCircleIsAppended)
{
    giveTwoCircles();
    json message = burst(0, circleOf(json::array()));
    message.erase("circle_idx");
    message["circles"].push_back(circleOf(json::array()));
    sequencer->onCircleUpdated(message);
    EXPECT_EQ(circles().size(), 4u);
}

TEST_F(PolyrhythmicSequencerMessagesTest, DeleteFormReplacesTheWholeList)
{
    giveTwoCircles();
    const json remaining = circleOf(json::array({subdivisionOf(notes(2, 90), 2)}));
    // "circle_idx" and "reset" have no say on this path.
    const json message = {{"track", kTrack},  {"deleted", true},         {"deleted_circle_idx", 0},
                          {"circle_idx", 0}, {"reset", false}, {"circles", json::array({remaining})}};
    sequencer->onCircleUpdated(message);
    ASSERT_EQ(circles().size(), 1u);
    EXPECT_EQ(division(0, 0).steps.at(0).note, 90);

    sequencer->onCircleUpdated({{"deleted", true}, {"circles", json::array()}});
    EXPECT_TRUE(circles().empty());
}

TEST_F(PolyrhythmicSequencerMessagesTest, WithoutResetTrueTheCirclesAreNotWrittenBack)
{
    giveTwoCircles();
    const std::string before = describe(circles());
    for (const json& reset : {json(false), json()}) {
        json message = burst(0, circleOf(json::array()));
        if (reset.is_null()) {
            message.erase("reset");
        } else {
            message["reset"] = reset;
        }
        sequencer->onCircleUpdated(message);
        EXPECT_EQ(describe(circles()), before) << message.dump();
    }
}

TEST_F(PolyrhythmicSequencerMessagesTest, TheNoteCountWinsOverTheSubdivisionCount)
{
    struct Case {
        json subdivision;
        int expectedDivision;
        std::size_t expectedSteps;
    };
    const Case cases[] = {
        {subdivisionOf(notes(4), 8), 4, 4},
        {json{{"mod", "default"}}, 4, 4},
        {json{{"subdivision", 6}, {"notes", json::array()}}, 6, 6},
        {json{{"subdivision", 0}}, 0, 0},
        {json{{"subdivision", 3.9}, {"notes", "not an array"}}, 3, 3},
    };
    for (const Case& c : cases) {
        sequencer->onCircleUpdated(burst(0, circleOf(json::array({c.subdivision}))));
        const auto& made = division(0, 0);
        EXPECT_EQ(made.division, c.expectedDivision) << c.subdivision.dump();
        ASSERT_EQ(made.steps.size(), c.expectedSteps) << c.subdivision.dump();
        EXPECT_EQ(made.rotation, 0.0);
    }
    // Default steps are silent.
    for (const auto& step : division(0, 0).steps) {
        EXPECT_EQ(step.note, 0);
        EXPECT_FALSE(step.active);
        EXPECT_EQ(step.durationStep, 4);
    }
}

TEST_F(PolyrhythmicSequencerMessagesTest, NotesTakeTheirValuesAndDefaultDuration)
{
    json withoutDuration = note(64, 90, false);
    withoutDuration.erase("duration");
    sequencer->onCircleUpdated(
        burst(0, circleOf(json::array({subdivisionOf(json::array({note(62, 80, true, 16), withoutDuration}), 2)}))));
    const auto& steps = division(0, 0).steps;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].note, 62);
    EXPECT_EQ(steps[0].velocity, 80);
    EXPECT_TRUE(steps[0].active);
    EXPECT_EQ(steps[0].durationStep, 16);
    EXPECT_EQ(steps[1].note, 64);
    EXPECT_FALSE(steps[1].active);
    EXPECT_EQ(steps[1].durationStep, 4);
    EXPECT_EQ(steps[1].offset, 0.0);
}

TEST_F(PolyrhythmicSequencerMessagesTest, ModTextGivesTheDivisionMode)
{
    struct Case {
        json mod;
        PolyrhythmicSequencerMode expected;
    };
    const Case cases[] = {
        {"default", PolyrhythmicSequencerMode::Normal}, {"mute", PolyrhythmicSequencerMode::Mute},
        {"solo", PolyrhythmicSequencerMode::Solo},      {"Mute", PolyrhythmicSequencerMode::Normal},
        {json(), PolyrhythmicSequencerMode::Normal},
    };
    for (const Case& c : cases) {
        json subdivision = subdivisionOf(notes(2), 2);
        if (c.mod.is_null()) {
            subdivision.erase("mod");
        } else {
            subdivision["mod"] = c.mod;
        }
        sequencer->onCircleUpdated(burst(0, circleOf(json::array({subdivision}))));
        EXPECT_EQ(division(0, 0).mode, c.expected) << c.mod.dump();
    }
}

TEST_F(PolyrhythmicSequencerMessagesTest, MessagesForAnotherTrackAreIgnoredAndTracklessOnesReachEverySequencer)
{
    testing::internal::CaptureStderr();
    PolyrhythmicSequencerModule other("polyrhythmic_sequencer_2");
    testing::internal::GetCapturedStderr();
    other.setTrack(2);
    const json circle = circleOf(json::array({subdivisionOf(notes(3), 3)}));

    for (auto* module : {sequencer.get(), &other}) {
        module->onCircleUpdated(burst(0, circle, 2));
    }
    EXPECT_TRUE(circles().empty());
    EXPECT_EQ(other.getCircles().size(), 1u);

    json trackless = burst(0, circle);
    trackless.erase("track");
    for (auto* module : {sequencer.get(), &other}) {
        module->onCircleUpdated(trackless);
    }
    EXPECT_EQ(circles().size(), 1u);
    EXPECT_EQ(other.getCircles().size(), 1u);

    // A floating-point or boolean track is read as an int.
    for (const json& track : {json(1.7), json(true)}) {
        json message = burst(9, circle);
        message["track"] = track;
        sequencer->onCircleUpdated(message);
    }
    EXPECT_EQ(circles().size(), 3u);
}

TEST_F(PolyrhythmicSequencerMessagesTest, StepCountsAboveTheCapAreRefusedWithTheListUnchanged)
{
    giveTwoCircles();
    const std::string before = describe(circles());
    const int cap = static_cast<int>(Common::kMaxSubdivisionSteps);
    struct Case {
        json subdivision;
        std::string count;
    };
    const Case cases[] = {
        {json{{"subdivision", cap + 1}}, std::to_string(cap + 1)},
        {json{{"subdivision", 2147483647}}, "2147483647"},
        {subdivisionOf(notes(cap + 1), 4), std::to_string(cap + 1)},
    };
    for (const Case& c : cases) {
        // The refused subdivision comes after an acceptable one in the same circle.
        const json circle = circleOf(json::array({subdivisionOf(notes(2), 2), c.subdivision}));
        EXPECT_EQ(errorsOf(&PolyrhythmicSequencerModule::onCircleUpdated, burst(0, circle)),
                  redLine("Invalid subdivision count in CircleUpdated event: " + c.count));
        EXPECT_EQ(describe(circles()), before);
    }

    sequencer->onCircleUpdated(burst(0, circleOf(json::array({json{{"subdivision", cap}}}))));
    EXPECT_EQ(division(0, 0).steps.size(), Common::kMaxSubdivisionSteps);
}

TEST_F(PolyrhythmicSequencerMessagesTest, AFaultMidwayLeavesTheListUntouched)
{
    giveTwoCircles();
    const std::string before = describe(circles());
    json badActive = note(61);
    badActive["active"] = 1;
    json missingVelocity = note(61);
    missingVelocity.erase("velocity");
    const json badSubdivisions[] = {
        subdivisionOf(json::array({note(60), badActive}), 2),
        subdivisionOf(json::array({missingVelocity}), 1),
        json{{"subdivision", 1e12}},  // outside int
        json{{"subdivision", "4"}},
        json{{"mod", 3}, {"subdivision", 2}},
        json(7),  // a subdivision that is not an object
    };
    for (const json& bad : badSubdivisions) {
        const json circles2 = json::array({circleOf(json::array({subdivisionOf(notes(3), 3)})),
                                           circleOf(json::array({subdivisionOf(notes(2), 2), bad}))});
        json message = burst(0, json());
        message["circles"] = circles2;
        EXPECT_THROW(sequencer->onCircleUpdated(message), json::exception) << bad.dump();
        message["deleted"] = true;
        EXPECT_THROW(sequencer->onCircleUpdated(message), json::exception) << bad.dump();
        EXPECT_EQ(describe(circles()), before) << bad.dump();
    }
    // A negative count without notes cannot make steps.
    EXPECT_THROW(sequencer->onCircleUpdated(burst(0, circleOf(json::array({json{{"subdivision", -2}}})))),
                 std::length_error);
    EXPECT_EQ(describe(circles()), before);
}

TEST_F(PolyrhythmicSequencerMessagesTest, CircleMessagesWithoutACircleArrayDoNothing)
{
    giveTwoCircles();
    const std::string before = describe(circles());
    for (const json& data : {json{{"reset", true}, {"circle_idx", 0}}, json{{"circles", 3}, {"deleted", true}},
                            json::array(), json("text")}) {
        sequencer->onCircleUpdated(data);
        EXPECT_EQ(describe(circles()), before) << data.dump();
    }
}

// --- "NoteUpdated" ---

TEST_F(PolyrhythmicSequencerMessagesTest, NoteUpdatedWithABadIndexPrintsItsLineAndChangesNothing)
{
    giveTwoCircles();
    const std::string before = describe(circles());
    struct Case {
        json circle, subdivision, note;
        std::string line;
    };
    const Case cases[] = {
        {3, 0, 0, "Invalid circle index in NoteUpdated event: 3"},
        {-1, 0, 0, "Invalid circle index in NoteUpdated event: 18446744073709551615"},
        {1, 2, 0, "Invalid division index in NoteUpdated event: 2"},
        {1, 1, 2, "Invalid note index in NoteUpdated event: 2"},
        {0.0, 0, 4.2, "Invalid note index in NoteUpdated event: 4"},
    };
    for (const Case& c : cases) {
        const json message = {{"track", kTrack}, {"circle", c.circle}, {"subdivision", c.subdivision},
                              {"note", c.note},  {"midi", 72},         {"velocity", 1},
                              {"active", false}, {"durationStep", 8}};
        EXPECT_EQ(errorsOf(&PolyrhythmicSequencerModule::onNoteUpdated, message), redLine(c.line));
        EXPECT_EQ(describe(circles()), before);
    }
}

TEST_F(PolyrhythmicSequencerMessagesTest, NoteUpdatedChangesOnlyTheKeysItCarries)
{
    giveTwoCircles();
    const json base = {{"track", kTrack}, {"circle", 1}, {"subdivision", 1}, {"note", 1}};

    json message = base;
    message["midi"] = 50;
    sequencer->onNoteUpdated(message);
    auto step = division(1, 1).steps[1];
    EXPECT_EQ(step.note, 50);
    EXPECT_EQ(step.velocity, 100);
    EXPECT_TRUE(step.active);
    EXPECT_EQ(step.durationStep, 1);

    message = base;
    message.update({{"velocity", 20.9}, {"active", false}, {"durationStep", true}});
    sequencer->onNoteUpdated(message);
    step = division(1, 1).steps[1];
    EXPECT_EQ(step.note, 50);
    EXPECT_EQ(step.velocity, 20);
    EXPECT_FALSE(step.active);
    EXPECT_EQ(step.durationStep, 1);
    EXPECT_EQ(division(1, 1).steps[0].note, 80);
}

TEST_F(PolyrhythmicSequencerMessagesTest, NoteUpdatedKeepsThePlaybackState)
{
    giveTwoCircles();
    AudioContext context;
    sequencer->setPhase(0.6);
    sequencer->process(context);
    const auto played = division(0, 0);
    ASSERT_EQ(played.currentStep, 2);

    sequencer->onNoteUpdated({{"circle", 0}, {"subdivision", 0}, {"note", 2}, {"midi", 40}});
    EXPECT_EQ(division(0, 0).currentStep, played.currentStep);
    EXPECT_EQ(division(0, 0).samplesPerStep, played.samplesPerStep);
    EXPECT_EQ(division(0, 0).stepPosition, played.stepPosition);
    EXPECT_EQ(division(0, 0).steps[2].note, 40);
}

TEST_F(PolyrhythmicSequencerMessagesTest, NoteUpdatedWithAMissingIndexOrAFaultChangesNothing)
{
    giveTwoCircles();
    const std::string before = describe(circles());
    sequencer->onNoteUpdated({{"circle", 0}, {"subdivision", 0}, {"midi", 40}});
    sequencer->onNoteUpdated({{"circle", 0}, {"subdivision", 0}, {"note", 0}, {"midi", 40}, {"track", 4}});
    EXPECT_EQ(describe(circles()), before);

    const json faults[] = {
        {{"circle", 0}, {"subdivision", 0}, {"note", 0}, {"midi", 40}, {"active", 1}},
        {{"circle", 0}, {"subdivision", 0}, {"note", 0}, {"midi", 4e9}},
        {{"circle", -1.0}, {"subdivision", 0}, {"note", 0}},
        {{"circle", 1e30}, {"subdivision", 0}, {"note", 0}},
        {{"circle", true}, {"subdivision", 0}, {"note", 0}},
        {{"circle", 0}, {"subdivision", 0}, {"note", "0"}},
    };
    for (const json& fault : faults) {
        EXPECT_THROW(sequencer->onNoteUpdated(fault), json::exception) << fault.dump();
        EXPECT_EQ(describe(circles()), before) << fault.dump();
    }
}

// --- "SubdivisionUpdated" ---

json subdivisionUpdate(int circle, int subId, int subdivision)
{
    return {{"track", kTrack}, {"circle", circle}, {"sub_id", subId}, {"subdivision", subdivision},
            {"mute", false},   {"solo", false}};
}

TEST_F(PolyrhythmicSequencerMessagesTest, SubdivisionUpdatedWithABadIndexPrintsItsLineAndChangesNothing)
{
    giveTwoCircles();
    const std::string before = describe(circles());
    struct Case {
        json message;
        std::string errors;
    };
    json newOnMissingCircle = subdivisionUpdate(2, 0, 4);
    newOnMissingCircle["new"] = true;
    json deleteMissing = subdivisionUpdate(1, 5, 4);
    deleteMissing["deleted"] = true;
    json deleteNegative = subdivisionUpdate(1, -1, 4);
    deleteNegative["deleted"] = true;
    json replaceMissing = subdivisionUpdate(1, 2, 4);
    replaceMissing["new"] = false;
    replaceMissing["notes"] = notes(2);
    const Case cases[] = {
        {newOnMissingCircle, redLine("Invalid circle index in SubdivisionUpdated event: 2")},
        {deleteMissing, redLine("Invalid division index in SubdivisionUpdated delete event: 5")},
        {deleteNegative,
         redLine("Invalid division index in SubdivisionUpdated delete event: 18446744073709551615")},
        {replaceMissing, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorsOf(&PolyrhythmicSequencerModule::onSubdivisionUpdated, c.message), c.errors);
        EXPECT_EQ(describe(circles()), before) << c.message.dump();
    }
}

TEST_F(PolyrhythmicSequencerMessagesTest, NewSubdivisionTakesDefaultsForWhatItsNotesLeaveOut)
{
    giveTwoCircles();
    json message = subdivisionUpdate(0, 0, 8);
    message.update({{"new", true}, {"mute", true}, {"notes", json::array({json::object(), note(50, 30, false, 2)})}});
    sequencer->onSubdivisionUpdated(message);

    ASSERT_EQ(circles()[0].divisions.size(), 2u);
    const auto& added = division(0, 1);
    EXPECT_EQ(added.division, 8);
    EXPECT_EQ(added.mode, PolyrhythmicSequencerMode::Normal);
    EXPECT_EQ(added.currentStep, PolyrhythmicSequencerDivision::kNoStepSeen);
    ASSERT_EQ(added.steps.size(), 2u);
    EXPECT_EQ(added.steps[0].note, 60);
    EXPECT_EQ(added.steps[0].velocity, 100);
    EXPECT_TRUE(added.steps[0].active);
    EXPECT_EQ(added.steps[0].durationStep, 4);
    EXPECT_EQ(added.steps[1].note, 50);
    EXPECT_FALSE(added.steps[1].active);

    message = subdivisionUpdate(0, 0, 5);
    message["new"] = true;
    sequencer->onSubdivisionUpdated(message);
    ASSERT_EQ(circles()[0].divisions.size(), 3u);
    EXPECT_EQ(division(0, 2).steps.size(), 5u);
    EXPECT_FALSE(division(0, 2).steps[0].active);
}

TEST_F(PolyrhythmicSequencerMessagesTest, DeletingASubdivisionMovesTheLaterOnesDown)
{
    giveTwoCircles();
    json message = subdivisionUpdate(1, 0, 3);
    message["deleted"] = true;
    sequencer->onSubdivisionUpdated(message);
    ASSERT_EQ(circles()[1].divisions.size(), 1u);
    EXPECT_EQ(division(1, 0).steps[0].note, 80);
}

TEST_F(PolyrhythmicSequencerMessagesTest, ReplacementTakesCountModeAndNotesButKeepsThePlaybackState)
{
    giveTwoCircles();
    AudioContext context;
    sequencer->setPhase(0.6);
    sequencer->process(context);
    const auto played = division(0, 0);

    struct Case {
        bool solo, mute;
        PolyrhythmicSequencerMode expected;
    };
    for (const Case& c : {Case{true, true, PolyrhythmicSequencerMode::Solo},
                          Case{false, true, PolyrhythmicSequencerMode::Mute},
                          Case{false, false, PolyrhythmicSequencerMode::Normal}}) {
        json message = subdivisionUpdate(0, 0, 8);
        message.update({{"new", false}, {"solo", c.solo}, {"mute", c.mute}, {"notes", notes(4, 30)}});
        sequencer->onSubdivisionUpdated(message);

        const auto& replaced = division(0, 0);
        EXPECT_EQ(replaced.division, 8);
        EXPECT_EQ(replaced.mode, c.expected);
        ASSERT_EQ(replaced.steps.size(), 4u);
        EXPECT_EQ(replaced.steps[3].note, 33);
        EXPECT_EQ(replaced.currentStep, played.currentStep);
        EXPECT_EQ(replaced.samplesPerStep, played.samplesPerStep);
        EXPECT_EQ(replaced.stepPosition, played.stepPosition);
    }
}

TEST_F(PolyrhythmicSequencerMessagesTest, SubdivisionUpdatedFaultsAndOversizedCountsChangeNothing)
{
    giveTwoCircles();
    const std::string before = describe(circles());
    const int tooMany = static_cast<int>(Common::kMaxSubdivisionSteps) + 1;

    json newTooMany = subdivisionUpdate(0, 0, tooMany);
    newTooMany["new"] = true;
    json newTooManyNotes = subdivisionUpdate(0, 0, 4);
    newTooManyNotes.update({{"new", true}, {"notes", notes(tooMany)}});
    json replaceTooMany = subdivisionUpdate(0, 0, 4);
    replaceTooMany["notes"] = notes(tooMany);
    for (const json& message : {newTooMany, newTooManyNotes, replaceTooMany}) {
        EXPECT_EQ(errorsOf(&PolyrhythmicSequencerModule::onSubdivisionUpdated, message),
                  redLine("Invalid subdivision count in SubdivisionUpdated event: " + std::to_string(tooMany)));
        EXPECT_EQ(describe(circles()), before);
    }

    json replaceWithoutNotes = subdivisionUpdate(0, 0, 4);
    json replaceBadNote = subdivisionUpdate(0, 0, 4);
    replaceBadNote["notes"] = json::array({note(60), json{{"value", 1}, {"velocity", 1}}});
    json newBadNote = subdivisionUpdate(0, 0, 4);
    newBadNote.update({{"new", true}, {"notes", json::array({note(60), json{{"active", "yes"}}})}});
    json newNegative = subdivisionUpdate(0, 0, -1);
    newNegative["new"] = true;
    json badNewFlag = subdivisionUpdate(0, 0, 4);
    badNewFlag["new"] = 1;
    for (const json& message : {replaceWithoutNotes, replaceBadNote, newBadNote, badNewFlag}) {
        EXPECT_THROW(sequencer->onSubdivisionUpdated(message), json::exception) << message.dump();
        EXPECT_EQ(describe(circles()), before) << message.dump();
    }
    EXPECT_THROW(sequencer->onSubdivisionUpdated(newNegative), std::length_error);
    EXPECT_EQ(describe(circles()), before);

    json missingSubdivision = subdivisionUpdate(0, 0, 4);
    missingSubdivision.erase("subdivision");
    missingSubdivision["new"] = true;
    sequencer->onSubdivisionUpdated(missingSubdivision);
    EXPECT_EQ(describe(circles()), before);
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
    const Case cases[] = {
        {{{"bpm", 120}, {"playhead_phase", 1.25}}, 120.0f, 0.25, "Sync event received: BPM set to 120\n"},
        {{{"bpm", 99.7}, {"playhead_phase", -0.25}}, 99.0f, 0.75, "Sync event received: BPM set to 99\n"},
        {{{"bpm", 60}, {"playhead_phase", 3}, {"track", 7}}, 60.0f, 0.0, "Sync event received: BPM set to 60\n"},
        {{{"bpm", 45}}, 45.0f, 0.0, "Sync event received: BPM set to 45\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorsOf(&PolyrhythmicSequencerModule::onSync, c.data), c.line);
        EXPECT_EQ(sequencer->getCpm(), c.cpm);
        EXPECT_DOUBLE_EQ(sequencer->getPhase(), c.phase);
    }
}

TEST_F(PolyrhythmicSequencerMessagesTest, SyncFaults)
{
    EXPECT_THROW(sequencer->onSync(json::object()), json::exception);
    EXPECT_THROW(sequencer->onSync({{"bpm", 1e20}}), json::exception);
    EXPECT_EQ(sequencer->getCpm(), 30.0f);
    // The tempo is taken before a bad phase is met.
    EXPECT_THROW(sequencer->onSync({{"bpm", 90}, {"playhead_phase", "half"}}), json::exception);
    EXPECT_EQ(sequencer->getCpm(), 90.0f);
    EXPECT_EQ(sequencer->getPhase(), 0.0);
}

// --- through the dispatcher ---

TEST(PolyrhythmicSequencerDispatchTest, HandlersReachTheSequencerOnlyWhileItExists)
{
    LoopbackDispatcher loopback;
    testing::internal::CaptureStderr();
    auto module = std::dynamic_pointer_cast<PolyrhythmicSequencerModule>(
        ModuleFactory::getInstance().create("polyrhythmic_sequencer", &loopback.dispatcher));
    ASSERT_NE(module, nullptr);

    ASSERT_TRUE(loopback.deliver("CircleUpdated", burst(0, circleOf(json::array({subdivisionOf(notes(3), 3)})), -1)));
    ASSERT_TRUE(loopback.deliver("SubdivisionUpdated", {{"circle", 0}, {"sub_id", 0}, {"subdivision", 2}, {"new", true}}));
    ASSERT_TRUE(loopback.deliver("NoteUpdated", {{"circle", 0}, {"subdivision", 0}, {"note", 0}, {"midi", 48}}));
    ASSERT_TRUE(loopback.deliver("sync", {{"bpm", 75}}));
    ASSERT_EQ(module->getCircles().size(), 1u);
    EXPECT_EQ(module->getCircles()[0].divisions.size(), 2u);
    EXPECT_EQ(module->getCircles()[0].divisions[0].steps[0].note, 48);
    EXPECT_EQ(module->getCpm(), 75.0f);

    // Once the module is gone its handlers still run, but reach nothing.
    module.reset();
    EXPECT_TRUE(loopback.deliver("NoteUpdated", {{"circle", 0}, {"subdivision", 0}, {"note", 0}, {"midi", 50}}));
    EXPECT_TRUE(loopback.deliver("sync", {{"bpm", 80}}));
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("BPM set to 80"), std::string::npos);
}

} // namespace
