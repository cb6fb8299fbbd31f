#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <lvgl.h>

#include "gui/LVGL/v3/AWidget.hpp"

namespace GUI::V3 {

// The ring of one subdivision with one dot per step. It asks its owner which
// steps play, shows the step its owner highlights, and reports a left click on
// a dot as a selection and a right click as a switch of that note. The step
// count and the ring colour follow the subjects of the owning tile once bound.
class SubCircleWidget : public AWidget {
public:
    SubCircleWidget() = default;
    ~SubCircleWidget() override;

    void init(lv_obj_t* parent) override;
    void update() override {}

    void setIndexes(int newCircleIndex, int newSubdivisionIndex);
    // Replaces the arcs and the dots by a ring of `steps` dots, sized from the
    // last setSize(). Counts above the largest a subdivision may hold are drawn
    // at that largest; negative counts draw no dots.
    void render(int steps);
    // A null subject is ignored. Each subject is bound once.
    void bindDivisionSubject(lv_subject_t* subject);
    void bindColorSubject(lv_subject_t* subject);
    // Outlines that step's dot, also in later drawings; -1, or a step the ring
    // does not have, outlines none.
    void highlightStep(int stepIndex);

    lv_obj_t* getObject() const { return root; }
    const std::vector<lv_obj_t*>& getDots() const { return dots; }

    // Whether a step plays, asked for each dot drawn; every step plays when unset.
    std::function<bool(int circleIndex, int subdivisionIndex, int stepIndex)> isStepActive;
    // A left click on a dot.
    std::function<void(int circleIndex, int subdivisionIndex, int stepIndex)> onSelect;
    // A right click on a dot asks the owner to switch that note on or off;
    // the owner answers with the note's new state, or nothing when no note
    // changed. The widget itself never edits the project.
    std::function<std::optional<bool>(int circleIndex, int subdivisionIndex, int stepIndex)> onToggle;
    // Called after a right click changed a note.
    std::function<void()> onChange;

private:
    void drawSteps(int steps);
    bool rendering = false;
    std::optional<int> pendingSteps;
    struct DotRecord {
        SubCircleWidget* widget;
        int circleIndex;
        int subdivisionIndex;
        int stepIndex;
    };

    static void onDivisionChanged(lv_observer_t* observer, lv_subject_t* subject);
    static void onColorChanged(lv_observer_t* observer, lv_subject_t* subject);
    static void onDotClicked(lv_event_t* event);

    void removeDrawing();
    lv_obj_t* createRingArc(int radius);
    lv_obj_t* createGuideArc(int radius);
    void addDot(int stepIndex, int x, int y, bool active);
    void showHighlight();
    void toggleWithRightClick(const DotRecord& record, lv_obj_t* dot);

    lv_obj_t* ringArc = nullptr;
    lv_obj_t* guideArc = nullptr;
    std::vector<lv_obj_t*> dots;
    std::vector<std::unique_ptr<DotRecord>> dotRecords;
    int highlightedStep = -1;
    int highlightedDot = -1;
    int circleIndex = 0;
    int subdivisionIndex = -1;
    int divisions = -1;
    int colour = 0xFFFFFF;
    lv_subject_t* divisionSubject = nullptr;
    lv_subject_t* colorSubject = nullptr;
    lv_observer_t* divisionObserver = nullptr;
    lv_observer_t* colorObserver = nullptr;
};

} // namespace GUI::V3
