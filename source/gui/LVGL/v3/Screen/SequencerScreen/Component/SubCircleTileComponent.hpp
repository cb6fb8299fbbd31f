#pragma once

#include <functional>
#include <optional>

#include <lvgl.h>

#include "gui/LVGL/v3/AComponent.hpp"
#include "gui/LVGL/v3/Project.hpp"

namespace GUI::V3 {

class ButtonWidget;
class Incrementer;
class LabelWidget;
class SelectorWidget;
class SubCircleWidget;

// One subdivision of the selected circle: its ring of steps, its number, an
// "x" that deletes it, the "Div" counter of its steps and the "Mode" selector.
// Every edit is stored in the project and sent to the engine as
// "SubdivisionUpdated"; a new step count is stored by the panel, which
// observes the tile's division subject. A tile whose subdivision no longer exists, or that was
// retired after a deletion, edits and sends nothing.
class SubCircleTileComponent : public AComponent {
public:
    // The default of every step a tile adds.
    static constexpr Note kDefaultNote{.active = true, .value = 60, .velocity = 100, .durationStep = 1};

    SubCircleTileComponent(int circleIndex, int subdivisionIndex);
    ~SubCircleTileComponent() override;

    void init(lv_obj_t* parent) override;
    void update() override;

    void setColor(int newColour);
    void setDivision(int newDivision);
    void sendSubdivisionUpdated(bool isNew);
    void sendSubdivisionDeleted(int subId, const Subdivision& removed);
    // Leaves the tile on screen until its panel rebuilds, without effect.
    void retire();

    // Gives subdivision `subdivisionIndex` of circle `circleIndex` of the
    // current sequence `steps` steps: steps added are default notes, steps
    // removed go from the end, and a selected note beyond the new count is no
    // longer selected. A change is recorded as one edit of the project.
    // False when that subdivision does not exist.
    static bool setStepCount(int circleIndex, int subdivisionIndex, int steps);
    // Switches a note of the current sequence on or off and records the edit;
    // the note's new state, or nothing when there is no such note.
    static std::optional<bool> toggleNote(int circleIndex, int subdivisionIndex, int stepIndex);
    // Whether a step of the current sequence plays: its note is on, or it has none.
    static bool isStepActive(int circleIndex, int subdivisionIndex, int stepIndex);
    // What a left click on a step does: selects its note, in its circle when
    // another is selected; a click on the selected note clears the selection.
    static void selectStep(int circleIndex, int subdivisionIndex, int stepIndex);

    lv_obj_t* getObject() const { return root; }
    lv_subject_t* getDivisionSubject() { return &divisionSubject; }
    int getDivision() const { return division; }
    int getSubdivisionIndex() const { return subdivisionIndex; }
    bool isRetired() const { return retired; }
    SubCircleWidget* getRing() const { return ring; }
    LabelWidget* getCaption() const { return caption; }
    ButtonWidget* getDeleteButton() const { return deleteButton; }
    Incrementer* getCounter() const { return counter; }
    SelectorWidget* getSelector() const { return selector; }

    // Set by the panel: deletes this tile's subdivision.
    std::function<void()> onDelete;

private:
    static void onSizeChanged(lv_event_t* event);
    static void onNoteSelectionChanged(lv_observer_t* observer, lv_subject_t* subject);
    void highlightSelectedNote();
    void layoutParts();
    Subdivision* editedSubdivision();
    void onDivisionChanged(int steps);
    void onModeChanged(int mode);

    lv_subject_t divisionSubject{};
    lv_subject_t colorSubject{};
    bool subjectsInitialised = false;
    lv_observer_t* noteObserver = nullptr;
    lv_observer_t* subdivisionObserver = nullptr;
    int tileNumber;
    int division = 4;
    int colour = 0xFFFFFF;
    int circleIndex;
    int subdivisionIndex;
    bool retired = false;
    SubCircleWidget* ring = nullptr;
    LabelWidget* caption = nullptr;
    ButtonWidget* deleteButton = nullptr;
    Incrementer* counter = nullptr;
    SelectorWidget* selector = nullptr;
};

} // namespace GUI::V3
