/*
 * Checks ProjectData's selection and project accessors, using a fresh ProjectData in each case
 * rather than the shared instance. The selection setters must notify the LVGL subjects of the
 * indexes they change, in a fixed order. They must also reset the indexes that depend on a changed
 * one: circle, then subdivision and note. A separate edited subject must fire only when an edit is
 * recorded. The remaining tests cover the shape of the default project, pointer accessors that
 * give null for any index out of range, and padding every pattern with sequences when a track is
 * added.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/LVGL/v3/ProjectData.hpp"
#include "support/SubjectLog.hpp"

using namespace GUI::V3;
using ::testing::ElementsAreArray;
using TestSupport::SubjectLog;

namespace {

// A plain copy of the five selection indexes, so a case can state the expected state in one brace
// list.
struct Indexes {
    int pattern;
    int track;
    int circle;
    int subdivision;
    int note;
};

Indexes indexesOf(const SelectionState& selection)
{
    return {selection.patternIndex, selection.trackIndex, selection.circleIndex, selection.subdivisionIndex,
            selection.noteIndex};
}

// before runs before the subject log is attached, so its notifications are not counted. Only the
// names from action are compared, in order.
struct NotificationCase {
    const char* name;
    std::function<void(ProjectData&)> before;
    std::function<void(ProjectData&)> action;
    std::vector<std::string> notified;
    Indexes after;
};

// The rows trace the setter rules. Selecting a circle while a note is selected first clears the
// note (subdivision, then note), and then notifies circle only if the index changed. selectNote
// notifies subdivision only when it changes. setCurrentPattern always clears the note and sets
// circle to 0; it adds "pattern" last only for a different pattern, and keeps the track.
// setCurrentTrack notifies "track" even for the current track, after resetting circle and note.
TEST(ProjectDataSelectionTest, SettersNotifyTheSubjectsThatChangeInOrder)
{
    const auto nothing = [](ProjectData&) {};
    const auto noteSelected = [](ProjectData& data) {
        data.selectCircle(2);
        data.selectNote(2, 3);
    };
    const NotificationCase cases[] = {
        {"select another circle",
         nothing,
         [](ProjectData& d) {
             d.selectCircle(2);
         },
         {"circle"},
         {0, 0, 2, -1, -1}},
        {"select the selected circle",
         nothing,
         [](ProjectData& d) {
             d.selectCircle(0);
         },
         {},
         {0, 0, 0, -1, -1}},
        {"select a circle while a note is selected",
         noteSelected,
         [](ProjectData& d) {
             d.selectCircle(1);
         },
         {"subdivision", "note", "circle"},
         {0, 0, 1, -1, -1}},
        {"reselect the circle while a note is selected",
         noteSelected,
         [](ProjectData& d) {
             d.selectCircle(2);
         },
         {"subdivision", "note"},
         {0, 0, 2, -1, -1}},
        {"select a note",
         nothing,
         [](ProjectData& d) {
             d.selectNote(2, 3);
         },
         {"subdivision", "note"},
         {0, 0, 0, 2, 3}},
        {"select the selected note",
         noteSelected,
         [](ProjectData& d) {
             d.selectNote(2, 3);
         },
         {},
         {0, 0, 2, 2, 3}},
        {"select another note of the same subdivision",
         noteSelected,
         [](ProjectData& d) {
             d.selectNote(2, 0);
         },
         {"note"},
         {0, 0, 2, 2, 0}},
        {"clear a note selection",
         noteSelected,
         [](ProjectData& d) {
             d.clearNoteSelection();
         },
         {"subdivision", "note"},
         {0, 0, 2, -1, -1}},
        {"clear without a selection",
         nothing,
         [](ProjectData& d) {
             d.clearNoteSelection();
         },
         {},
         {0, 0, 0, -1, -1}},
        {"same pattern while a note is selected",
         [](ProjectData& d) {
             d.selectNote(2, 3);
         },
         [](ProjectData& d) {
             d.setCurrentPattern(0);
         },
         {"subdivision", "note"},
         {0, 0, 0, -1, -1}},
        {"same pattern from another circle",
         noteSelected,
         [](ProjectData& d) {
             d.setCurrentPattern(0);
         },
         {"subdivision", "note", "circle"},
         {0, 0, 0, -1, -1}},
        {"same pattern, first circle, no note",
         nothing,
         [](ProjectData& d) {
             d.setCurrentPattern(0);
         },
         {},
         {0, 0, 0, -1, -1}},
        {"another pattern keeps the track",
         [](ProjectData& d) {
             d.getSelection().trackIndex = 5;
         },
         [](ProjectData& d) {
             d.setCurrentPattern(3);
         },
         {"pattern"},
         {3, 5, 0, -1, -1}},
        {"another pattern with a note selected",
         noteSelected,
         [](ProjectData& d) {
             d.setCurrentPattern(4);
         },
         {"subdivision", "note", "circle", "pattern"},
         {4, 0, 0, -1, -1}},
        {"another track from the first circle",
         nothing,
         [](ProjectData& d) {
             d.setCurrentTrack(3);
         },
         {"track"},
         {0, 3, 0, -1, -1}},
        {"another track with a note selected",
         noteSelected,
         [](ProjectData& d) {
             d.setCurrentTrack(1);
         },
         {"subdivision", "note", "circle", "track"},
         {0, 1, 0, -1, -1}},
        {"the current track again",
         nothing,
         [](ProjectData& d) {
             d.setCurrentTrack(0);
         },
         {"track"},
         {0, 0, 0, -1, -1}},
    };
    // A new ProjectData for each row, so no selection carries over between cases.
    for (const NotificationCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectData data;
        c.before(data);
        SubjectLog log(data.getSelection());
        c.action(data);
        EXPECT_THAT(log.names, ElementsAreArray(c.notified));
        const Indexes after = indexesOf(data.getSelection());
        EXPECT_EQ(after.pattern, c.after.pattern);
        EXPECT_EQ(after.track, c.after.track);
        EXPECT_EQ(after.circle, c.after.circle);
        EXPECT_EQ(after.subdivision, c.after.subdivision);
        EXPECT_EQ(after.note, c.after.note);
    }
}

// Selection changes and setProject never fire the edited subject. Changing the project through
// getProject fires nothing until recordEdit, which fires it once.
TEST(ProjectDataSelectionTest, OnlyARecordedEditNotifiesTheEditedSubjectAndOnce)
{
    struct Case {
        const char* name;
        std::function<void(ProjectData&)> action;
        int edits;
    };
    const Case cases[] = {
        {"select a circle",
         [](ProjectData& d) {
             d.selectCircle(2);
         },
         0},
        {"select a note",
         [](ProjectData& d) {
             d.selectNote(1, 2);
         },
         0},
        {"clear the note selection",
         [](ProjectData& d) {
             d.selectNote(1, 2);
             d.clearNoteSelection();
         },
         0},
        {"another pattern",
         [](ProjectData& d) {
             d.setCurrentPattern(3);
         },
         0},
        {"another track",
         [](ProjectData& d) {
             d.setCurrentTrack(2);
         },
         0},
        {"a whole project stored",
         [](ProjectData& d) {
             d.setProject(ProjectData::createDefaultProject());
         },
         0},
        {"an edit recorded",
         [](ProjectData& d) {
             d.getProject().bpm = 90;
             d.recordEdit();
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectData data;
        int edits = 0;
        // The lambda captures nothing, so it converts to the plain function pointer LVGL expects.
        // It counts through the user-data pointer to the local edits, and it is removed before
        // that local and data go out of scope.
        lv_observer_t* watcher = lv_subject_add_observer(
            &data.getEditedSubject(),
            [](lv_observer_t* o, lv_subject_t*) {
                ++*static_cast<int*>(lv_observer_get_user_data(o));
            },
            &edits);
        edits = 0; // the observer ran once when it was added
        c.action(data);
        EXPECT_EQ(edits, c.edits);
        lv_observer_remove(watcher);
    }
}

// Subdivision and note start at -1, and the setters copy each index into its subject. Writing
// trackIndex directly and then notifying leaves trackSubject at 0, so its value does not follow
// the index.
TEST(ProjectDataSelectionTest, SubjectsMirrorTheIndexesExceptTheTrack)
{
    ProjectData data;
    SelectionState& selection = data.getSelection();
    EXPECT_EQ(lv_subject_get_int(&selection.subdivisionSubject), -1);
    EXPECT_EQ(lv_subject_get_int(&selection.noteSubject), -1);

    data.setCurrentPattern(6);
    data.selectCircle(3);
    data.selectNote(1, 2);
    selection.trackIndex = 4;
    lv_subject_notify(&selection.trackSubject);

    EXPECT_EQ(lv_subject_get_int(&selection.patternSubject), 6);
    EXPECT_EQ(lv_subject_get_int(&selection.circleSubject), 3);
    EXPECT_EQ(lv_subject_get_int(&selection.subdivisionSubject), 1);
    EXPECT_EQ(lv_subject_get_int(&selection.noteSubject), 2);
    EXPECT_EQ(lv_subject_get_int(&selection.trackSubject), 0);
}

// A note is selected only when both indexes are non-negative: (0, -1) reads as no selection, and
// (0, 0) reads as a selection.
TEST(ProjectDataSelectionTest, NoteSelectionNeedsBothIndexes)
{
    ProjectData data;
    EXPECT_FALSE(data.hasNoteSelection());
    data.selectNote(2, 3);
    EXPECT_TRUE(data.hasNoteSelection());
    data.clearNoteSelection();
    EXPECT_FALSE(data.hasNoteSelection());
    data.selectNote(0, -1);
    EXPECT_FALSE(data.hasNoteSelection());
    data.selectNote(0, 0);
    EXPECT_TRUE(data.hasNoteSelection());
}

TEST(ProjectDataTest, DefaultProjectHasEightEmptyTracksAndEightOneCirclePatterns)
{
    const Project project = ProjectData::createDefaultProject();
    EXPECT_EQ(project.bpm, 120u);
    EXPECT_EQ(project.playheadPhase, 0.0);
    EXPECT_FALSE(project.isPlaying);
    EXPECT_EQ(project.sampleRate, 44100.0);
    EXPECT_EQ(project.bufferSize, 256u);
    EXPECT_TRUE(project.playbackOrder.empty());

    ASSERT_EQ(project.instruments.size(), 8u);
    for (std::size_t track = 0; track < 8; ++track) {
        EXPECT_EQ(project.instruments[track].id, track);
        EXPECT_EQ(project.instruments[track].type, 0);
        EXPECT_EQ(project.instruments[track].preset, Preset{});
    }

    ASSERT_EQ(project.patterns.size(), 8u);
    for (std::size_t index = 0; index < 8; ++index) {
        const Pattern& pattern = project.patterns[index];
        EXPECT_EQ(pattern.id, index);
        ASSERT_EQ(pattern.sequences.size(), 1u);
        EXPECT_EQ(pattern.sequences[0], ProjectData::createDefaultSequence());
    }

    const Sequence sequence = ProjectData::createDefaultSequence();
    EXPECT_EQ(sequence.noteMode, 0);
    ASSERT_EQ(sequence.circles.size(), 1u);
    EXPECT_FALSE(sequence.circles[0].mute);
    EXPECT_FALSE(sequence.circles[0].solo);
    ASSERT_EQ(sequence.circles[0].subdivisions.size(), 1u);
    const Subdivision& subdivision = sequence.circles[0].subdivisions[0];
    EXPECT_EQ(subdivision.subdivision, 4u);
    EXPECT_FALSE(subdivision.mute);
    EXPECT_FALSE(subdivision.solo);
    ASSERT_EQ(subdivision.notes.size(), 4u);
    for (const Note& note : subdivision.notes) {
        EXPECT_EQ(note, (Note{.active = true, .value = 60, .velocity = 100, .durationStep = 1}));
    }
}

// Passing ProjectData its own project, with the source and the target being the same object, must
// leave every list, including playbackOrder, unchanged.
TEST(ProjectDataTest, SetProjectWithItsOwnProjectKeepsEveryList)
{
    ProjectData data;
    data.setProject(ProjectData::createDefaultProject());
    data.getProject().playbackOrder = {2, 0, 1};
    const Project before = data.getProject();

    data.setProject(data.getProject());

    EXPECT_EQ(data.getProject(), before);
}

TEST(ProjectDataTest, CurrentAccessorsGiveNothingForIndexesOutOfRange)
{
    struct Case {
        const char* name;
        Indexes selection;
        bool pattern;
        bool sequence;
        bool circle;
    };
    // The project: pattern 0 with sequences for tracks 0 and 1 (track 1 has two
    // circles); pattern 1 with no sequence.
    const Case cases[] = {
        {"all in range", {0, 1, 1, -1, -1}, true, true, true},
        {"circle beyond the sequence", {0, 0, 1, -1, -1}, true, true, false},
        {"negative circle", {0, 0, -1, -1, -1}, true, true, false},
        {"track beyond the pattern's sequences", {0, 2, 0, -1, -1}, true, false, false},
        {"pattern without sequences", {1, 0, 0, -1, -1}, true, false, false},
        {"pattern beyond the project", {2, 0, 0, -1, -1}, false, false, false},
        {"negative pattern", {-1, 0, 0, -1, -1}, false, false, false},
        {"negative track", {0, -1, 0, -1, -1}, true, false, false},
    };
    Project project;
    Sequence twoCircles = ProjectData::createDefaultSequence();
    twoCircles.circles.push_back(Circle{});
    project.patterns = {Pattern{.sequences = {ProjectData::createDefaultSequence(), twoCircles}, .id = 0},
                        Pattern{.sequences = {}, .id = 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectData data;
        data.setProject(project);
        SelectionState& selection = data.getSelection();
        selection.patternIndex = c.selection.pattern;
        selection.trackIndex = c.selection.track;
        selection.circleIndex = c.selection.circle;
        EXPECT_EQ(data.getCurrentPattern() != nullptr, c.pattern);
        EXPECT_EQ(data.getCurrentSequence() != nullptr, c.sequence);
        EXPECT_EQ(data.getCurrentCircle() != nullptr, c.circle);
    }
    ProjectData data;
    data.setProject(project);
    data.getSelection().trackIndex = 1;
    data.getSelection().circleIndex = 1;
    // The accessor returns the address inside the stored project, not a copy.
    EXPECT_EQ(data.getCurrentCircle(), &data.getProject().patterns[0].sequences[1].circles[1]);
}

// addTrackToEveryPattern(1) pads each pattern with default sequences until index 1 exists, and
// keeps the sequences already there. The empty pattern gets two defaults, and the pattern with
// three is left as it was.
TEST(ProjectDataTest, AddingATrackGivesEveryPatternASequenceAtItsIndex)
{
    ProjectData data;
    Project& project = data.getProject();
    Sequence edited = ProjectData::createDefaultSequence();
    edited.circles[0].mute = true;
    Sequence threeTracks[] = {edited, edited, edited};
    project.patterns = {Pattern{.sequences = {edited}, .id = 0}, Pattern{.sequences = {}, .id = 1},
                        Pattern{.sequences = {threeTracks[0], threeTracks[1], threeTracks[2]}, .id = 2}};

    data.addTrackToEveryPattern(1);

    ASSERT_EQ(project.patterns[0].sequences.size(), 2u);
    EXPECT_EQ(project.patterns[0].sequences[0], edited);
    EXPECT_EQ(project.patterns[0].sequences[1], ProjectData::createDefaultSequence());
    ASSERT_EQ(project.patterns[1].sequences.size(), 2u);
    EXPECT_EQ(project.patterns[1].sequences[0], ProjectData::createDefaultSequence());
    EXPECT_EQ(project.patterns[1].sequences[1], ProjectData::createDefaultSequence());
    ASSERT_EQ(project.patterns[2].sequences.size(), 3u);
    EXPECT_EQ(project.patterns[2].sequences[1], edited);

    const Project before = project;
    // Index 0 already exists in every pattern, and -1 is ignored, so neither call changes the
    // project.
    data.addTrackToEveryPattern(0);
    data.addTrackToEveryPattern(-1);
    EXPECT_EQ(project, before);
}

// The default project has instruments 0 to 7, so 8 and -1 give null.
TEST(ProjectDataTest, InstrumentRecordsAreReachedOnlyInRange)
{
    ProjectData data;
    data.setProject(ProjectData::createDefaultProject());
    ASSERT_NE(data.getInstrument(7), nullptr);
    EXPECT_EQ(data.getInstrument(7)->id, 7u);
    EXPECT_EQ(data.getInstrument(8), nullptr);
    EXPECT_EQ(data.getInstrument(-1), nullptr);
}

// getPattern and getSequence take explicit indexes. getCircle, getSubdivision and getNote resolve
// within the selected pattern and track. Selecting track 1, which the default pattern lacks, makes
// them give null.
TEST(ProjectDataTest, IndexedAccessorsReachEveryLevelAndGiveNothingOutOfRange)
{
    ProjectData data;
    data.setProject(ProjectData::createDefaultProject());
    Project& project = data.getProject();
    Subdivision& first = project.patterns[0].sequences[0].circles[0].subdivisions[0];

    EXPECT_EQ(data.getPattern(7), &project.patterns[7]);
    EXPECT_EQ(data.getSequence(3, 0), &project.patterns[3].sequences[0]);
    EXPECT_EQ(data.getSubdivision(0, 0), &first);
    EXPECT_EQ(data.getNote(0, 0, 3), &first.notes[3]);

    EXPECT_EQ(data.getPattern(8), nullptr);
    EXPECT_EQ(data.getPattern(-1), nullptr);
    EXPECT_EQ(data.getSequence(0, 1), nullptr);
    EXPECT_EQ(data.getSequence(8, 0), nullptr);
    EXPECT_EQ(data.getCircle(1), nullptr);
    EXPECT_EQ(data.getSubdivision(0, 1), nullptr);
    EXPECT_EQ(data.getSubdivision(-1, 0), nullptr);
    EXPECT_EQ(data.getNote(0, 0, 4), nullptr);
    EXPECT_EQ(data.getNote(0, -1, 0), nullptr);

    data.getSelection().trackIndex = 1;
    EXPECT_EQ(data.getCircle(0), nullptr);
    EXPECT_EQ(data.getNote(0, 0, 0), nullptr);
}

} // namespace
