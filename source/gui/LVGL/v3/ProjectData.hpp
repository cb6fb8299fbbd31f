#pragma once

#include <optional>
#include <string>

#include <lvgl.h>

#include "gui/LVGL/v3/Project.hpp"
#include "gui/LVGL/v3/SelectionState.hpp"

namespace GUI::V3 {

// The project the user interface owns, with the current selection. Components
// read and edit the project in place, announce each edit with recordEdit(),
// and follow the selection through the subjects of `SelectionState`. No index is trusted: the selection may point
// past the lists of a project that was loaded or edited, so readers go through
// the `getCurrent*` accessors, which give null for an index out of range.
// GUI thread only.
class ProjectData {
public:
    // The program's one instance, made on first use and never freed.
    static ProjectData* getInstance();

    // An empty project and the initial selection. The program uses
    // getInstance(); separate instances serve tests.
    ProjectData();
    ~ProjectData();
    // Observers hold the edited subject's address.
    ProjectData(const ProjectData&) = delete;
    ProjectData& operator=(const ProjectData&) = delete;

    Project& getProject() { return project; }
    const Project& getProject() const { return project; }
    SelectionState& getSelection() { return selection; }
    // Replaces the whole project, as loading does; announces nothing.
    void setProject(const Project& newProject);

    // The one way to announce an edit made in place through getProject():
    // call it once the edit is complete, and it notifies the edited subject
    // once. Selection changes never notify it.
    void recordEdit();
    lv_subject_t& getEditedSubject() { return editedSubject; }

    Pattern* getCurrentPattern();
    Sequence* getCurrentSequence();
    Circle* getCurrentCircle();
    // The instrument record of a track; null when the project has none.
    ProjectInstrument* getInstrument(int track);
    // By explicit indexes: the pattern, the sequence of a track in a pattern,
    // and a circle, subdivision or note of the current sequence.
    Pattern* getPattern(int patternIndex);
    Sequence* getSequence(int patternIndex, int trackIndex);
    Circle* getCircle(int circleIndex);
    Subdivision* getSubdivision(int circleIndex, int subdivisionIndex);
    Note* getNote(int circleIndex, int subdivisionIndex, int noteIndex);

    bool hasNoteSelection() const;
    // Each setter stores the indexes first, then sets the subjects in the
    // order that observers rely on; a subject notifies only when its value changes.
    void selectCircle(int circleIndex);
    void selectNote(int subdivisionIndex, int noteIndex);
    void clearNoteSelection();
    void setCurrentPattern(int patternIndex);
    // Makes `track` current and selects its first circle (clearing the note
    // selection as selectCircle does), then notifies the track subject, whose
    // own value stays 0. The one way the current track changes, so the circle
    // and note selection never point into another track's circles.
    void setCurrentTrack(int track);

    // Grows every pattern's sequence list to reach `track` with default
    // sequences, so each pattern has a sequence at that track's index; the
    // sequences there already are kept.
    void addTrackToEveryPattern(int track);

    static Project createDefaultProject();
    static Sequence createDefaultSequence();
    // Brings a project to the shape the screens rely on: at least eight
    // patterns; in each, a sequence at the index of every track that has a
    // preset, and at least one (default sequences fill the gaps); every
    // sequence holds at least one circle (the default sequence's). Nothing
    // that is there is changed or removed. The default project is whole.
    static void makeWhole(Project& project);

    // True when the whole file was read and stored, made whole; otherwise the
    // project is unchanged. A file that exists but cannot be loaded is copied
    // aside (path + ".bak", or the next free ".bak.N") by the next save to that
    // path, so it is never overwritten.
    bool load(const std::string& path);
    // Replaces the file only once the new text is completely written; any
    // failure is logged and leaves the existing file as it was.
    void save(const std::string& path);

private:
    Project project;
    SelectionState selection;
    lv_subject_t editedSubject;
    std::optional<std::string> unloadableFile;
};

} // namespace GUI::V3
