/*
 * Checks the three pattern edits the polyrhythmic sequencer applies for user-interface messages
 * (CircleUpdated, NoteUpdated and SubdivisionUpdated). It also checks keepTime, which carries
 * playback state from the old pattern over to the edited one. Each edit takes the current pattern
 * and a JSON message and returns a PatternEdit: either a new pattern, or a refusal text, or
 * neither when the message asks for nothing. A value of the wrong type or range throws
 * json::exception instead. The fixture holds one pattern and builds messages with the shared
 * SequencerTest helpers; apply installs any new pattern, so later steps of a test see the result.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/SequencerLimits.hpp"
#include "engine/module/PolyrhythmicSequencerTestMessages.hpp"
#include "engine/module/sequencer/PolyrhythmicSequencerEdits.hpp"

namespace {

using namespace SequencerTest;
using Engine::Module::applyCircleUpdated;
using Engine::Module::applyNoteUpdated;
using Engine::Module::applySubdivisionUpdated;
using Engine::Module::PatternEdit;
using Engine::Module::PolyrhythmicSequencerDivision;
using Engine::Module::PolyrhythmicSequencerMode;
using Engine::Module::PolyrhythmicSequencerPattern;

using Edit = PatternEdit (*)(const PolyrhythmicSequencerPattern&, const json&);

class PolyrhythmicSequencerEditsTest : public testing::Test {
protected:
    // Applies the edit as the sequencer does: a new pattern replaces the
    // pattern; returns the refusal.
    std::string apply(Edit edit, const json& data)
    {
        // The edit reads a const pattern and hands back a new one, so the fixture's pattern
        // changes only at the move below.
        PatternEdit result = edit(pattern, data);
        if (result.pattern) {
            // The fixture expects an edit that gives a pattern to give no refusal alongside it.
            EXPECT_TRUE(result.refusal.empty());
            pattern = std::move(*result.pattern);
        }
        return result.refusal;
    }

    // The refusal of a message; it then gives no pattern.
    std::string refusalOf(Edit edit, const json& data) const
    {
        const PatternEdit result = edit(pattern, data);
        EXPECT_FALSE(result.pattern.has_value()) << data.dump();
        return result.refusal;
    }

    bool changesNothing(Edit edit, const json& data) const
    {
        const PatternEdit result = edit(pattern, data);
        // Neither a pattern nor a refusal means the message was ignored without a word.
        return !result.pattern && result.refusal.empty();
    }

    // Two circles: one subdivision of 4 notes, then one of 3 notes and one of 2.
    void giveTwoCircles()
    {
        // Circle 0 holds notes 60 to 63; circle 1 holds notes 70 to 72 and then 80 to 81.
        apply(applyCircleUpdated, burst(0, circleOf(json::array({subdivisionOf(notes(4), 4)}))));
        apply(applyCircleUpdated,
              burst(1, circleOf(json::array({subdivisionOf(notes(3, 70), 3), subdivisionOf(notes(2, 80), 2)}))));
        ASSERT_EQ(pattern.size(), 2u);
    }

    // Playback state as a pass leaves it, on the first circle's division.
    void playFirstDivision()
    {
        auto& played = pattern.at(0).divisions.at(0);
        played.currentStep = 2;
        played.samplesPerStep = 11025;
        played.stepPosition = 1234;
    }

    const PolyrhythmicSequencerDivision& division(std::size_t circle, std::size_t index) const
    {
        // at() throws std::out_of_range for a missing circle or division, which fails the test
        // instead of reading past the end.
        return pattern.at(circle).divisions.at(index);
    }

    PolyrhythmicSequencerPattern pattern;
};

// --- "CircleUpdated" ---

TEST_F(PolyrhythmicSequencerEditsTest, BurstReplacesAtItsIndexOrAppendsAtTheEnd)
{
    giveTwoCircles();
    struct Case {
        int circleIndex;
        std::size_t expectedCount;
        std::size_t changedCircle;
    };
    // The cases run in order on the same pattern. Index 0 replaces circle 0 and keeps two circles.
    // Index 2 equals the size and appends. Index 7 lies past the end and is appended at index 3.
    for (const Case& c : {Case{0, 2, 0}, Case{2, 3, 2}, Case{7, 4, 3}}) {
        apply(applyCircleUpdated, burst(c.circleIndex, circleOf(json::array({subdivisionOf(notes(5, 40), 5)}))));
        ASSERT_EQ(pattern.size(), c.expectedCount) << c.circleIndex;
        EXPECT_EQ(division(c.changedCircle, 0).steps.at(0).note, 40) << c.circleIndex;
    }
    // Circle 1 was never named, so it keeps its first note 70.
    EXPECT_EQ(division(1, 0).steps.at(0).note, 70);
}

TEST_F(PolyrhythmicSequencerEditsTest, WithoutCircleIndexEveryCircleIsAppended)
{
    giveTwoCircles();
    json message = burst(0, circleOf(json::array()));
    // Without circle_idx each circle in the array is appended, two onto the existing two.
    message.erase("circle_idx");
    message["circles"].push_back(circleOf(json::array()));
    apply(applyCircleUpdated, message);
    EXPECT_EQ(pattern.size(), 4u);
}

TEST_F(PolyrhythmicSequencerEditsTest, DeleteFormReplacesTheWholeList)
{
    giveTwoCircles();
    const json remaining = circleOf(json::array({subdivisionOf(notes(2, 90), 2)}));
    // "circle_idx" and "reset" have no say on this path.
    const json message = {{"track", kTrack}, {"deleted", true}, {"deleted_circle_idx", 0},
                          {"circle_idx", 0}, {"reset", false},  {"circles", json::array({remaining})}};
    apply(applyCircleUpdated, message);
    ASSERT_EQ(pattern.size(), 1u);
    EXPECT_EQ(division(0, 0).steps.at(0).note, 90);

    // Only deleted and circles matter on this path, and an empty array empties the pattern.
    apply(applyCircleUpdated, {{"deleted", true}, {"circles", json::array()}});
    EXPECT_TRUE(pattern.empty());
}

TEST_F(PolyrhythmicSequencerEditsTest, WithoutResetTrueTheCirclesAreNotWrittenBack)
{
    giveTwoCircles();
    // A null value means the reset key is removed. Both false and an absent key leave the pattern
    // as it was, with no refusal.
    for (const json& reset : {json(false), json()}) {
        json message = burst(0, circleOf(json::array()));
        if (reset.is_null()) {
            message.erase("reset");
        } else {
            message["reset"] = reset;
        }
        EXPECT_TRUE(changesNothing(applyCircleUpdated, message)) << message.dump();
    }
}

TEST_F(PolyrhythmicSequencerEditsTest, TheNoteCountWinsOverTheSubdivisionCount)
{
    struct Case {
        json subdivision;
        int expectedDivision;
        std::size_t expectedSteps;
    };
    // Eight asked with four notes gives four. No subdivision key and no notes gives 4. An empty
    // notes array falls back to the count 6. A count of 0 gives no steps. 3.9 is cut to 3, and a
    // notes value that is not an array is ignored.
    const Case cases[] = {
        {subdivisionOf(notes(4), 8), 4, 4},
        {json{{"mod", "default"}}, 4, 4},
        {json{{"subdivision", 6}, {"notes", json::array()}}, 6, 6},
        {json{{"subdivision", 0}}, 0, 0},
        {json{{"subdivision", 3.9}, {"notes", "not an array"}}, 3, 3},
    };
    for (const Case& c : cases) {
        apply(applyCircleUpdated, burst(0, circleOf(json::array({c.subdivision}))));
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

TEST_F(PolyrhythmicSequencerEditsTest, NotesTakeTheirValuesAndDefaultDuration)
{
    json withoutDuration = note(64, 90, false);
    withoutDuration.erase("duration");
    // The second note carries no duration and takes 4. Offset is not sent in either note and
    // starts at 0.
    apply(applyCircleUpdated,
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

TEST_F(PolyrhythmicSequencerEditsTest, ModTextGivesTheDivisionMode)
{
    struct Case {
        json mod;
        PolyrhythmicSequencerMode expected;
    };
    // Only the exact lower-case words choose Mute or Solo; "Mute" and a missing mod both give
    // Normal.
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
        apply(applyCircleUpdated, burst(0, circleOf(json::array({subdivision}))));
        EXPECT_EQ(division(0, 0).mode, c.expected) << c.mod.dump();
    }
}

TEST_F(PolyrhythmicSequencerEditsTest, StepCountsAboveTheCapOrBelowZeroAreRefused)
{
    giveTwoCircles();
    // The cap is taken as an int so that cap + 1 can be built and quoted.
    const int cap = static_cast<int>(Common::kMaxSubdivisionSteps);
    struct Case {
        json subdivision;
        std::string count;
    };
    // A count is too large either through the subdivision value or through the number of notes.
    // The refusal quotes that count as sent, including 2147483647 and -1.
    const Case cases[] = {
        {json{{"subdivision", cap + 1}}, std::to_string(cap + 1)},
        {json{{"subdivision", 2147483647}}, "2147483647"},
        {json{{"subdivision", -1}}, "-1"},
        {subdivisionOf(notes(cap + 1), 4), std::to_string(cap + 1)},
    };
    for (const Case& c : cases) {
        // The refused subdivision comes after an acceptable one in the same circle.
        const json circle = circleOf(json::array({subdivisionOf(notes(2), 2), c.subdivision}));
        EXPECT_EQ(refusalOf(applyCircleUpdated, burst(0, circle)),
                  "Invalid subdivision count in CircleUpdated event: " + c.count);
        // The delete form checks the same counts, so a refused list never replaces the pattern.
        json deleteForm = burst(0, circle);
        deleteForm["deleted"] = true;
        EXPECT_EQ(refusalOf(applyCircleUpdated, deleteForm),
                  "Invalid subdivision count in CircleUpdated event: " + c.count);
    }

    // The cap itself is accepted and gives exactly that many steps.
    apply(applyCircleUpdated, burst(0, circleOf(json::array({json{{"subdivision", cap}}}))));
    EXPECT_EQ(division(0, 0).steps.size(), Common::kMaxSubdivisionSteps);
}

TEST_F(PolyrhythmicSequencerEditsTest, AFaultMidwayThrows)
{
    giveTwoCircles();
    json badActive = note(61);
    badActive["active"] = 1;
    json missingVelocity = note(61);
    missingVelocity.erase("velocity");
    // Each bad subdivision sits in the second circle, after a good one, so the throw comes partway
    // through the list.
    const json badSubdivisions[] = {
        subdivisionOf(json::array({note(60), badActive}), 2),
        subdivisionOf(json::array({missingVelocity}), 1),
        json{{"subdivision", 1e12}}, // outside int
        json{{"subdivision", "4"}},
        json{{"mod", 3}, {"subdivision", 2}},
        json(7), // a subdivision that is not an object
    };
    for (const json& bad : badSubdivisions) {
        const json circles = json::array({circleOf(json::array({subdivisionOf(notes(3), 3)})),
                                          circleOf(json::array({subdivisionOf(notes(2), 2), bad}))});
        // The burst is built around a null circle, and its circles array is then replaced by the
        // two-circle array.
        json message = burst(0, json());
        message["circles"] = circles;
        // The error comes as an exception on both the reset path and the delete path, not as a
        // refusal.
        EXPECT_THROW(applyCircleUpdated(pattern, message), json::exception) << bad.dump();
        message["deleted"] = true;
        EXPECT_THROW(applyCircleUpdated(pattern, message), json::exception) << bad.dump();
    }
}

TEST_F(PolyrhythmicSequencerEditsTest, CircleMessagesWithoutACircleArrayDoNothing)
{
    giveTwoCircles();
    // A missing circles key, a circles value that is not an array, a top-level array and a plain
    // string are all ignored without a refusal.
    for (const json& data : {json{{"reset", true}, {"circle_idx", 0}}, json{{"circles", 3}, {"deleted", true}},
                             json::array(), json("text")}) {
        EXPECT_TRUE(changesNothing(applyCircleUpdated, data)) << data.dump();
    }
}

// --- "NoteUpdated" ---

TEST_F(PolyrhythmicSequencerEditsTest, NoteUpdatedWithABadIndexIsRefused)
{
    giveTwoCircles();
    struct Case {
        json circle, subdivision, note;
        std::string line;
    };
    // Circle 0.0 is a float but is accepted as index 0, while note 4.2 is refused and quoted as
    // 4.2. Circle 1 has divisions 0 and 1, and its division 1 has notes 0 and 1, so 2 is out of
    // range in each case.
    const Case cases[] = {
        {3, 0, 0, "Invalid circle index in NoteUpdated event: 3"},
        {-1, 0, 0, "Invalid circle index in NoteUpdated event: -1"},
        {1, -2, 0, "Invalid division index in NoteUpdated event: -2"},
        {1, 1, -3, "Invalid note index in NoteUpdated event: -3"},
        {1, 2, 0, "Invalid division index in NoteUpdated event: 2"},
        {1, 1, 2, "Invalid note index in NoteUpdated event: 2"},
        {0.0, 0, 4.2, "Invalid note index in NoteUpdated event: 4.2"},
    };
    for (const Case& c : cases) {
        const json message = {{"track", kTrack}, {"circle", c.circle}, {"subdivision", c.subdivision},
                              {"note", c.note},  {"midi", 72},         {"velocity", 1},
                              {"active", false}, {"durationStep", 8}};
        EXPECT_EQ(refusalOf(applyNoteUpdated, message), c.line);
    }
}

TEST_F(PolyrhythmicSequencerEditsTest, NoteUpdatedChangesOnlyTheKeysItCarries)
{
    giveTwoCircles();
    // base points at the second note of circle 1's second division, which is note 81 with velocity
    // 100, active, duration 1.
    const json base = {{"track", kTrack}, {"circle", 1}, {"subdivision", 1}, {"note", 1}};

    json message = base;
    message["midi"] = 50;
    apply(applyNoteUpdated, message);
    // Only midi was sent, so velocity, active and duration keep the values the burst gave them.
    auto step = division(1, 1).steps[1];
    EXPECT_EQ(step.note, 50);
    EXPECT_EQ(step.velocity, 100);
    EXPECT_TRUE(step.active);
    EXPECT_EQ(step.durationStep, 1);

    message = base;
    // Velocity 20.9 is cut to 20, and durationStep true leaves the duration at 1.
    message.update({{"velocity", 20.9}, {"active", false}, {"durationStep", true}});
    apply(applyNoteUpdated, message);
    step = division(1, 1).steps[1];
    EXPECT_EQ(step.note, 50);
    EXPECT_EQ(step.velocity, 20);
    EXPECT_FALSE(step.active);
    EXPECT_EQ(step.durationStep, 1);
    // The neighbouring note 80 in the same division is untouched.
    EXPECT_EQ(division(1, 1).steps[0].note, 80);
}

TEST_F(PolyrhythmicSequencerEditsTest, NoteUpdatedKeepsThePlaybackState)
{
    giveTwoCircles();
    playFirstDivision();
    // A copy of the division, taken before apply replaces the pattern.
    const auto played = division(0, 0);

    // A message carrying only the indices and midi changes the note's pitch; no track key is
    // needed.
    apply(applyNoteUpdated, {{"circle", 0}, {"subdivision", 0}, {"note", 2}, {"midi", 40}});
    EXPECT_EQ(division(0, 0).currentStep, played.currentStep);
    EXPECT_EQ(division(0, 0).samplesPerStep, played.samplesPerStep);
    EXPECT_EQ(division(0, 0).stepPosition, played.stepPosition);
    EXPECT_EQ(division(0, 0).steps[2].note, 40);
}

TEST_F(PolyrhythmicSequencerEditsTest, NoteUpdatedWithAMissingIndexChangesNothingAndAFaultThrows)
{
    giveTwoCircles();
    // Without a note index the message is ignored without a refusal.
    EXPECT_TRUE(changesNothing(applyNoteUpdated, {{"circle", 0}, {"subdivision", 0}, {"midi", 40}}));

    // An integer circle of -1 is refused above, but -1.0, 1e30, true, a string index, midi 4e9
    // outside int, and active given as 1 all throw.
    const json faults[] = {
        {{"circle", 0}, {"subdivision", 0}, {"note", 0}, {"midi", 40}, {"active", 1}},
        {{"circle", 0}, {"subdivision", 0}, {"note", 0}, {"midi", 4e9}},
        {{"circle", -1.0}, {"subdivision", 0}, {"note", 0}},
        {{"circle", 1e30}, {"subdivision", 0}, {"note", 0}},
        {{"circle", true}, {"subdivision", 0}, {"note", 0}},
        {{"circle", 0}, {"subdivision", 0}, {"note", "0"}},
    };
    for (const json& fault : faults) {
        EXPECT_THROW(applyNoteUpdated(pattern, fault), json::exception) << fault.dump();
    }
}

// --- "SubdivisionUpdated" ---

TEST_F(PolyrhythmicSequencerEditsTest, SubdivisionUpdatedWithABadIndexIsRefusedOrChangesNothing)
{
    giveTwoCircles();
    // Adding a ring to circle 2, which does not exist, is refused; so is deleting ring 5 or ring
    // -1 of circle 1.
    json newOnMissingCircle = subdivisionUpdate(2, 0, 4);
    newOnMissingCircle["new"] = true;
    json deleteMissing = subdivisionUpdate(1, 5, 4);
    deleteMissing["deleted"] = true;
    json deleteNegative = subdivisionUpdate(1, -1, 4);
    deleteNegative["deleted"] = true;
    struct Case {
        json message;
        std::string line;
    };
    const Case cases[] = {
        {newOnMissingCircle, "Invalid circle index in SubdivisionUpdated event: 2"},
        {deleteMissing, "Invalid division index in SubdivisionUpdated delete event: 5"},
        {deleteNegative, "Invalid division index in SubdivisionUpdated delete event: -1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusalOf(applySubdivisionUpdated, c.message), c.line) << c.message.dump();
    }

    // Replacing ring 2 of circle 1, which has only rings 0 and 1, is neither done nor refused.
    json replaceMissing = subdivisionUpdate(1, 2, 4);
    replaceMissing["new"] = false;
    replaceMissing["notes"] = notes(2);
    EXPECT_TRUE(changesNothing(applySubdivisionUpdated, replaceMissing));
}

TEST_F(PolyrhythmicSequencerEditsTest, CountsBeyondWhatTheScreenMakesAreRefused)
{
    const json ring = subdivisionOf(notes(2), 2);
    const json oneRing = circleOf(json::array({ring}));
    for (int index = 0; index < static_cast<int>(Common::kMaxCircles); ++index) {
        // Fills the pattern to kMaxCircles circles of four rings each, so any further circle or
        // ring goes over the limit.
        apply(applyCircleUpdated, burst(index, circleOf(json::array({ring, ring, ring, ring}))));
    }
    ASSERT_EQ(pattern.size(), Common::kMaxCircles);

    json appended = burst(0, oneRing);
    appended.erase("circle_idx");
    json fiveCircles = json::array();
    for (int i = 0; i < 5; ++i) {
        fiveCircles.push_back(oneRing);
    }
    const json deleteForm = {{"deleted", true}, {"circles", fiveCircles}};
    json fifthRing = subdivisionUpdate(0, 0, 4);
    fifthRing["new"] = true;
    struct Case {
        const char* name;
        Edit edit;
        json message;
        std::string line;
    };
    // Each refusal quotes the index the extra circle or ring would take. The burst at 7 is quoted
    // at 4, where it would be appended, and the five-circle list fails on its fifth circle.
    const Case cases[] = {
        {"a circle appended", applyCircleUpdated, appended, "Invalid circle index in CircleUpdated event: 4"},
        {"a circle at a new index", applyCircleUpdated, burst(7, oneRing),
         "Invalid circle index in CircleUpdated event: 4"},
        {"five circles to replace the list", applyCircleUpdated, deleteForm,
         "Invalid circle index in CircleUpdated event: 4"},
        {"a circle of five rings", applyCircleUpdated, burst(0, circleOf(json::array({ring, ring, ring, ring, ring}))),
         "Invalid division index in CircleUpdated event: 4"},
        {"a fifth ring", applySubdivisionUpdated, fifthRing, "Invalid division index in SubdivisionUpdated event: 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOf(c.edit, c.message), c.line);
    }
}

TEST_F(PolyrhythmicSequencerEditsTest, NewSubdivisionTakesDefaultsForWhatItsNotesLeaveOut)
{
    giveTwoCircles();
    json message = subdivisionUpdate(0, 0, 8);
    // The mute flag is sent, yet the new ring comes out Normal. An empty note object takes note
    // 60, velocity 100, active and duration 4, unlike the silent defaults of a circle burst.
    message.update({{"new", true}, {"mute", true}, {"notes", json::array({json::object(), note(50, 30, false, 2)})}});
    apply(applySubdivisionUpdated, message);

    // The new ring lands at index 1, after circle 0's only ring, and has seen no step yet.
    ASSERT_EQ(pattern[0].divisions.size(), 2u);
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
    // Without notes, the five steps come from the count and are inactive.
    apply(applySubdivisionUpdated, message);
    ASSERT_EQ(pattern[0].divisions.size(), 3u);
    EXPECT_EQ(division(0, 2).steps.size(), 5u);
    EXPECT_FALSE(division(0, 2).steps[0].active);
}

TEST_F(PolyrhythmicSequencerEditsTest, DeletingASubdivisionMovesTheLaterOnesDown)
{
    giveTwoCircles();
    json message = subdivisionUpdate(1, 0, 3);
    message["deleted"] = true;
    // Deleting ring 0 of circle 1 moves its former ring 1, notes 80 and 81, down to index 0.
    apply(applySubdivisionUpdated, message);
    ASSERT_EQ(pattern[1].divisions.size(), 1u);
    EXPECT_EQ(division(1, 0).steps[0].note, 80);
}

TEST_F(PolyrhythmicSequencerEditsTest, ReplacementTakesCountModeAndNotesButKeepsThePlaybackState)
{
    giveTwoCircles();
    playFirstDivision();
    const auto played = division(0, 0);

    struct Case {
        bool solo, mute;
        PolyrhythmicSequencerMode expected;
    };
    // Solo wins when both flags are set, mute alone gives Mute, and neither gives Normal.
    for (const Case& c :
         {Case{true, true, PolyrhythmicSequencerMode::Solo}, Case{false, true, PolyrhythmicSequencerMode::Mute},
          Case{false, false, PolyrhythmicSequencerMode::Normal}}) {
        json message = subdivisionUpdate(0, 0, 8);
        message.update({{"new", false}, {"solo", c.solo}, {"mute", c.mute}, {"notes", notes(4, 30)}});
        apply(applySubdivisionUpdated, message);

        const auto& replaced = division(0, 0);
        // The count 8 is kept as the division, while the four notes 30 to 33 give the steps.
        EXPECT_EQ(replaced.division, 8);
        EXPECT_EQ(replaced.mode, c.expected);
        ASSERT_EQ(replaced.steps.size(), 4u);
        EXPECT_EQ(replaced.steps[3].note, 33);
        // The replaced ring keeps the step and position that playFirstDivision set.
        EXPECT_EQ(replaced.currentStep, played.currentStep);
        EXPECT_EQ(replaced.samplesPerStep, played.samplesPerStep);
        EXPECT_EQ(replaced.stepPosition, played.stepPosition);
    }
}

TEST_F(PolyrhythmicSequencerEditsTest, SubdivisionUpdatedFaultsThrowAndOversizedCountsAreRefused)
{
    giveTwoCircles();
    const int tooMany = static_cast<int>(Common::kMaxSubdivisionSteps) + 1;

    json newTooMany = subdivisionUpdate(0, 0, tooMany);
    newTooMany["new"] = true;
    json newTooManyNotes = subdivisionUpdate(0, 0, 4);
    newTooManyNotes.update({{"new", true}, {"notes", notes(tooMany)}});
    json replaceTooMany = subdivisionUpdate(0, 0, 4);
    replaceTooMany["notes"] = notes(tooMany);
    // Too many steps is refused for a new ring and for a replacement alike, whether the count or
    // the notes carry it, and the refusal quotes the number.
    for (const json& message : {newTooMany, newTooManyNotes, replaceTooMany}) {
        EXPECT_EQ(refusalOf(applySubdivisionUpdated, message),
                  "Invalid subdivision count in SubdivisionUpdated event: " + std::to_string(tooMany));
    }
    // No division has fewer than no steps: the count is refused as it was sent.
    json newNegative = subdivisionUpdate(0, 0, -1);
    newNegative["new"] = true;
    json replaceNegative = subdivisionUpdate(0, 0, -1);
    replaceNegative["notes"] = json::array();
    // -1 is refused both for a new ring and for a replacement with an empty notes list.
    for (const json& message : {newNegative, replaceNegative}) {
        EXPECT_EQ(refusalOf(applySubdivisionUpdated, message),
                  "Invalid subdivision count in SubdivisionUpdated event: -1");
    }

    json replaceWithoutNotes = subdivisionUpdate(0, 0, 4);
    json replaceBadNote = subdivisionUpdate(0, 0, 4);
    replaceBadNote["notes"] = json::array({note(60), json{{"value", 1}, {"velocity", 1}}});
    json newBadNote = subdivisionUpdate(0, 0, 4);
    newBadNote.update({{"new", true}, {"notes", json::array({note(60), json{{"active", "yes"}}})}});
    json badNewFlag = subdivisionUpdate(0, 0, 4);
    badNewFlag["new"] = 1;
    // A replacement without a notes array throws, and so does one whose note lacks keys. A new
    // ring throws on an active that is not a boolean, and a new flag given as 1 also throws.
    for (const json& message : {replaceWithoutNotes, replaceBadNote, newBadNote, badNewFlag}) {
        EXPECT_THROW(applySubdivisionUpdated(pattern, message), json::exception) << message.dump();
    }

    json missingSubdivision = subdivisionUpdate(0, 0, 4);
    missingSubdivision.erase("subdivision");
    missingSubdivision["new"] = true;
    // A new ring without a subdivision count is ignored without a refusal.
    EXPECT_TRUE(changesNothing(applySubdivisionUpdated, missingSubdivision));
}

} // namespace

namespace {

// A ring keeps its playback state wherever an edit moves it; a ring that is
// new or changed takes the step the last pass's phase lies in, or, before
// any pass, none.
TEST_F(PolyrhythmicSequencerEditsTest, KeepTimeCarriesTheStateOfTheRingsLeftAsTheyWere)
{
    giveTwoCircles();
    playFirstDivision();
    // Circle 1's second ring gets its own state so that its move can be followed.
    auto& moved = pattern.at(1).divisions.at(1);
    moved.currentStep = 1;
    moved.stepPosition = 77;
    // Copied before the edit, because apply moves the new pattern in and keepTime needs both.
    const PolyrhythmicSequencerPattern before = pattern;

    // The first circle deleted: the second's rings move to circle 0; one of
    // them changed, one new ring appended.
    ASSERT_EQ(apply(applyCircleUpdated,
                    {{"deleted", true},
                     {"circles",
                      json::array(
                          {circleOf(json::array({subdivisionOf(notes(3, 90), 3), subdivisionOf(notes(2, 80), 2)})),
                           circleOf(json::array({subdivisionOf(notes(4), 4)}))})}}),
              "");
    struct Case {
        std::optional<double> playedPhase;
        int changedStep; // of the 3-step ring
    };
    // A phase of 0.6 lies between 1/3 and 2/3, so it falls in step 1 of the 3-step ring. A phase
    // of 0.2 is below 1/3, giving step 0. With no pass, the changed ring gets kNoStepSeen.
    for (const Case& c : {Case{0.6, 1}, Case{0.2, 0}, Case{std::nullopt, PolyrhythmicSequencerDivision::kNoStepSeen}}) {
        // A fresh copy for each case, so no case sees another's result.
        PolyrhythmicSequencerPattern edited = pattern;
        Engine::Module::keepTime(before, edited, c.playedPhase);
        // The 2-step ring is unchanged and only moved from circle 1 to circle 0, so in every case
        // it keeps step 1 and position 77.
        EXPECT_EQ(edited[0].divisions[1].currentStep, 1);
        EXPECT_EQ(edited[0].divisions[1].stepPosition, 77u);
        EXPECT_EQ(edited[0].divisions[0].currentStep, c.changedStep);
        // The 4-step ring is the first circle's, moved: its own state.
        EXPECT_EQ(edited[1].divisions[0].currentStep, 2);
        EXPECT_EQ(edited[1].divisions[0].stepPosition, 1234u);
    }
}

} // namespace
