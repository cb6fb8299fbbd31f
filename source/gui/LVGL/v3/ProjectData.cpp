/*
 * Holds the one project of the user interface with its selection, and hands out pointers into it.
 * Every lookup goes through elementAt, so an index that is negative or past a list gives null
 * instead of an element. The circle, subdivision and note lookups start from the current pattern
 * and track. Selection setters store indexes, then set the SelectionState subjects. Load and save
 * go through ProjectFile, and the path of a file that existed but failed to load is remembered so
 * that the next save to it keeps the old file aside.
 */
#include "gui/LVGL/v3/ProjectData.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <system_error>

#include "gui/LVGL/v3/ProjectFile.hpp"

namespace GUI::V3 {
namespace {

// makeWhole pads a loaded project up to the pattern count.
constexpr std::size_t kDefaultTrackCount = 8;
constexpr std::size_t kDefaultPatternCount = 8;

// -1 is how the selection says nothing is chosen, and it gives null here like any index past the
// end.
template <typename T> T* elementAt(std::vector<T>& list, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
        return nullptr;
    }
    return &list[static_cast<std::size_t>(index)];
}

// Every pattern gets at least `count` sequences; default ones fill the gap.
void growSequences(Project& project, std::size_t count)
{
    for (Pattern& pattern : project.patterns) {
        // Only short lists grow, so sequences already there are kept; with count 3, a pattern of 5
        // stays at 5 and one of 1 gains 2 defaults.
        if (pattern.sequences.size() < count) {
            pattern.sequences.resize(count, ProjectData::createDefaultSequence());
        }
    }
}

} // namespace

ProjectData* ProjectData::getInstance()
{
    static ProjectData* const instance = new ProjectData();
    return instance;
}

ProjectData::ProjectData()
{
    lv_subject_init_int(&editedSubject, 0);
}

ProjectData::~ProjectData()
{
    lv_subject_deinit(&editedSubject);
}

void ProjectData::setProject(const Project& newProject)
{
    if (&newProject != &project) {
        project = newProject;
    }
}

void ProjectData::recordEdit()
{
    lv_subject_notify(&editedSubject);
}

Pattern* ProjectData::getCurrentPattern()
{
    return getPattern(selection.patternIndex);
}

Sequence* ProjectData::getCurrentSequence()
{
    return getSequence(selection.patternIndex, selection.trackIndex);
}

Circle* ProjectData::getCurrentCircle()
{
    return getCircle(selection.circleIndex);
}

Pattern* ProjectData::getPattern(int patternIndex)
{
    return elementAt(project.patterns, patternIndex);
}

Sequence* ProjectData::getSequence(int patternIndex, int trackIndex)
{
    Pattern* pattern = getPattern(patternIndex);
    return pattern != nullptr ? elementAt(pattern->sequences, trackIndex) : nullptr;
}

Circle* ProjectData::getCircle(int circleIndex)
{
    // Relative to the selected pattern and track, so a circle index only means something for the
    // current sequence; the subdivision and note lookups below inherit this.
    Sequence* sequence = getCurrentSequence();
    return sequence != nullptr ? elementAt(sequence->circles, circleIndex) : nullptr;
}

Subdivision* ProjectData::getSubdivision(int circleIndex, int subdivisionIndex)
{
    Circle* circle = getCircle(circleIndex);
    return circle != nullptr ? elementAt(circle->subdivisions, subdivisionIndex) : nullptr;
}

Note* ProjectData::getNote(int circleIndex, int subdivisionIndex, int noteIndex)
{
    Subdivision* subdivision = getSubdivision(circleIndex, subdivisionIndex);
    return subdivision != nullptr ? elementAt(subdivision->notes, noteIndex) : nullptr;
}

ProjectInstrument* ProjectData::getInstrument(int track)
{
    return elementAt(project.instruments, track);
}

bool ProjectData::hasNoteSelection() const
{
    return selection.subdivisionIndex >= 0 && selection.noteIndex >= 0;
}

void ProjectData::selectCircle(int circleIndex)
{
    selection.circleIndex = circleIndex;
    selection.subdivisionIndex = -1;
    selection.noteIndex = -1;
    // The note subjects drop to -1 before the circle subject changes, so circle observers never
    // see a note index from the previous circle.
    lv_subject_set_int(&selection.subdivisionSubject, -1);
    lv_subject_set_int(&selection.noteSubject, -1);
    lv_subject_set_int(&selection.circleSubject, circleIndex);
}

void ProjectData::selectNote(int subdivisionIndex, int noteIndex)
{
    selection.subdivisionIndex = subdivisionIndex;
    selection.noteIndex = noteIndex;
    lv_subject_set_int(&selection.subdivisionSubject, subdivisionIndex);
    lv_subject_set_int(&selection.noteSubject, noteIndex);
}

void ProjectData::clearNoteSelection()
{
    selectNote(-1, -1);
}

void ProjectData::setCurrentPattern(int patternIndex)
{
    selection.patternIndex = patternIndex;
    // Circle and note are reset before the pattern subject fires, so its observers already see
    // circle 0 and no note.
    selectCircle(0);
    lv_subject_set_int(&selection.patternSubject, patternIndex);
}

void ProjectData::setCurrentTrack(int track)
{
    selection.trackIndex = track;
    selectCircle(0);
    // notify rather than set_int, since a set to the unchanged value would not reach observers.
    lv_subject_notify(&selection.trackSubject);
}

void ProjectData::addTrackToEveryPattern(int track)
{
    // A negative track changes nothing; track 3 gives every pattern at least 4 sequences.
    if (track >= 0) {
        growSequences(project, static_cast<std::size_t>(track) + 1);
    }
}

Sequence ProjectData::createDefaultSequence()
{
    Subdivision subdivision;
    subdivision.subdivision = 4;
    // Four steps, each an active note 60 at velocity 100, one step long.
    subdivision.notes.assign(4, Note{.active = true, .value = 60, .velocity = 100, .durationStep = 1});

    Circle circle;
    circle.subdivisions.push_back(subdivision);

    Sequence sequence;
    sequence.noteMode = 0;
    sequence.circles.push_back(circle);
    return sequence;
}

Project ProjectData::createDefaultProject()
{
    Project defaults;
    defaults.bpm = 120;
    defaults.playheadPhase = 0.0;
    defaults.isPlaying = false;
    for (std::size_t track = 0; track < kDefaultTrackCount; ++track) {
        defaults.instruments.push_back(ProjectInstrument{.type = 0, .preset = Preset{}, .id = track});
    }
    for (std::size_t index = 0; index < kDefaultPatternCount; ++index) {
        defaults.patterns.push_back(Pattern{.sequences = {createDefaultSequence()}, .id = index});
    }
    return defaults;
}

void ProjectData::makeWhole(Project& whole)
{
    std::size_t sequenceCount = 1;
    for (std::size_t track = 0; track < whole.instruments.size(); ++track) {
        // A track counts only if its preset differs from a default Preset; presets on tracks 0 and
        // 5 give 6 sequences per pattern, none gives 1.
        if (!(whole.instruments[track].preset == Preset{})) {
            sequenceCount = std::max(sequenceCount, track + 1);
        }
    }
    for (std::size_t index = whole.patterns.size(); index < kDefaultPatternCount; ++index) {
        // Added patterns continue the ids from the current size: 3 loaded patterns gain ids 3 to
        // 7, with no sequences until growSequences below.
        whole.patterns.push_back(Pattern{.sequences = {}, .id = index});
    }
    growSequences(whole, sequenceCount);
    const Sequence defaults = createDefaultSequence();
    for (Pattern& pattern : whole.patterns) {
        for (Sequence& sequence : pattern.sequences) {
            // A loaded sequence may have no circles; it takes the default one, and sequences with
            // circles are left alone.
            if (sequence.circles.empty()) {
                sequence.circles = defaults.circles;
            }
        }
    }
}

bool ProjectData::load(const std::string& path)
{
    std::optional<Project> loaded = ProjectFile::load(path);
    if (!loaded) {
        std::error_code error;
        const bool exists = std::filesystem::exists(path, error);
        // A missing file is not remembered, so saving there simply creates it; a failed existence
        // check is treated like an existing file.
        if (exists || error) {
            unloadableFile = path;
        }
        return false;
    }
    makeWhole(*loaded);
    setProject(*loaded);
    // A successful load of another path keeps the mark on the earlier unloadable one.
    if (unloadableFile == path) {
        unloadableFile.reset();
    }
    return true;
}

void ProjectData::save(const std::string& path)
{
    const bool moveOldFileAside = unloadableFile == path;
    // The mark is cleared only after a successful save, so a failed one copies the old file aside
    // again next time.
    if (ProjectFile::save(project, path, moveOldFileAside) && moveOldFileAside) {
        unloadableFile.reset();
    }
}

} // namespace GUI::V3
