/*
 * Draws one subdivision of one circle: a coloured ring and one clickable dot per distinct step
 * position, with step 0 at the top and steps going clockwise. Drawing is driven by two bound
 * subjects: a new step count redraws everything, and a new colour redraws and recolours the dots.
 * Each redraw deletes the old dots, arcs and the per-dot records that click callbacks receive, so
 * a record lives only as long as its drawing. A left click on a dot reports it through onSelect; a
 * right click asks onToggle for the new state, restyles that one dot and then calls onChange. A
 * step index given to highlightStep is kept across redraws and outlined whenever the current
 * drawing has that many dots.
 */
#include "gui/LVGL/v3/Widget/SubCircleWidget.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/Logger.hpp"
#include "common/SequencerLimits.hpp"
#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/RightButtonDevice.hpp"
#include "gui/LVGL/v3/CircleColors.hpp"
#include "gui/LVGL/v3/utils/BoxStyle.hpp"

namespace GUI::V3 {
namespace {

constexpr int kMaxSteps = static_cast<int>(Common::kMaxSubdivisionSteps);
// Opacity of the visible ring line.
constexpr lv_opa_t kRingOpacity = 178;

// The positions of n steps as fractions of a turn, to four decimals, merged
// and in ascending order.
std::vector<double> stepFractions(int steps)
{
    std::vector<double> fractions;
    for (int k = 0; k < steps; ++k) {
        const double exact = static_cast<double>(k) / steps;
        // For 4 steps this gives 0, 0.25, 0.5 and 0.75; for 3 steps 0, 0.3333 and 0.6667. A value
        // that rounds up to a whole turn is folded back to 0.
        double rounded = std::round((exact - std::floor(exact)) * 10000.0) / 10000.0;
        if (rounded >= 1.0) {
            rounded = 0.0;
        }
        fractions.push_back(rounded);
    }
    // Sorting and then removing neighbours that are equal drops positions that rounding made
    // identical, so each dot stands at a distinct place.
    std::sort(fractions.begin(), fractions.end());
    fractions.erase(std::unique(fractions.begin(), fractions.end()), fractions.end());
    return fractions;
}

void applyDotLook(lv_obj_t* dot, std::uint32_t colour, bool active)
{
    // Active dots are filled; inactive ones show only a 2-pixel ring in the same colour.
    if (active) {
        lv_obj_set_style_bg_color(dot, lv_color_hex(colour), LV_PART_MAIN);
        lv_obj_set_style_bg_opa(dot, LV_OPA_COVER, LV_PART_MAIN);
        lv_obj_set_style_border_width(dot, 0, LV_PART_MAIN);
    } else {
        lv_obj_set_style_bg_opa(dot, LV_OPA_TRANSP, LV_PART_MAIN);
        lv_obj_set_style_border_width(dot, 2, LV_PART_MAIN);
        lv_obj_set_style_border_color(dot, lv_color_hex(colour), LV_PART_MAIN);
        lv_obj_set_style_border_opa(dot, LV_OPA_COVER, LV_PART_MAIN);
    }
}

void applyHighlight(lv_obj_t* dot, bool highlighted)
{
    if (highlighted) {
        lv_obj_set_style_outline_width(dot, 2, LV_PART_MAIN);
        lv_obj_set_style_outline_color(dot, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
        lv_obj_set_style_outline_opa(dot, LV_OPA_COVER, LV_PART_MAIN);
        lv_obj_set_style_outline_pad(dot, 2, LV_PART_MAIN);
    } else {
        // Opacity is also cleared so no outline remains after the width is zeroed.
        lv_obj_set_style_outline_width(dot, 0, LV_PART_MAIN);
        lv_obj_set_style_outline_opa(dot, LV_OPA_TRANSP, LV_PART_MAIN);
    }
}

// A full ring of 0..360 degrees starting at the top, as the ring and the
// invisible guide that places the dots both are.
lv_obj_t* createFullArc(lv_obj_t* parent, int radius)
{
    lv_obj_t* arc = lv_arc_create(parent);
    // Four extra pixels give a 2-pixel margin on each side of the radius.
    lv_obj_set_size(arc, 2 * radius + 4, 2 * radius + 4);
    lv_arc_set_bg_angles(arc, 0, 360);
    lv_arc_set_range(arc, 0, 100);
    // Value 100 of 0..100 makes the indicator cover the whole background span, so it draws a
    // closed ring.
    lv_arc_set_value(arc, 100);
    // The toolkit measures 0 degrees from the right and clockwise, so a rotation of 270 moves 0 to
    // the top.
    lv_arc_set_rotation(arc, 270);
    lv_obj_remove_flag(arc, LV_OBJ_FLAG_CLICKABLE);
    return arc;
}

} // namespace

SubCircleWidget::~SubCircleWidget()
{
    // Observers go first, so a subject change can no longer call into this object while it is
    // being destroyed.
    for (lv_observer_t* observer : {divisionObserver, colorObserver}) {
        if (observer != nullptr) {
            lv_observer_remove(observer);
        }
    }
    // The root may already have gone with a cleaned parent, hence the validity check.
    if (root != nullptr && lv_obj_is_valid(root)) {
        lv_obj_delete(root);
    }
    root = nullptr;
}

void SubCircleWidget::init(lv_obj_t* parent)
{
    root = lv_obj_create(parent);
    lv_obj_set_size(root, 100, 100);
    lv_obj_set_pos(root, 0, 0);
    // No padding: the dots are placed on the ring from the root's own corner.
    applyBoxStyle(root, {.background = 0xCCCCCC, .border = 0xB0B0B0});
    lv_obj_set_style_outline_width(root, 1, LV_PART_MAIN);
}

void SubCircleWidget::setIndexes(int newCircleIndex, int newSubdivisionIndex)
{
    circleIndex = newCircleIndex;
    subdivisionIndex = newSubdivisionIndex;
}

void SubCircleWidget::bindDivisionSubject(lv_subject_t* subject)
{
    // A null subject is ignored, and only the first binding counts; a second call leaves the first
    // observer in place.
    if (subject == nullptr || divisionSubject != nullptr) {
        return;
    }
    divisionSubject = subject;
    divisionObserver = lv_subject_add_observer(subject, onDivisionChanged, this);
}

void SubCircleWidget::bindColorSubject(lv_subject_t* subject)
{
    if (subject == nullptr || colorSubject != nullptr) {
        return;
    }
    colorSubject = subject;
    colorObserver = lv_subject_add_observer(subject, onColorChanged, this);
}

void SubCircleWidget::onDivisionChanged(lv_observer_t* observer, lv_subject_t* subject)
{
    auto* widget = static_cast<SubCircleWidget*>(lv_observer_get_user_data(observer));
    const int steps = lv_subject_get_int(subject);
    // An unchanged step count does not redraw, which keeps the highlight and the dots' toggled
    // looks.
    if (steps != widget->divisions) {
        widget->render(steps);
    }
}

void SubCircleWidget::onColorChanged(lv_observer_t* observer, lv_subject_t* subject)
{
    auto* widget = static_cast<SubCircleWidget*>(lv_observer_get_user_data(observer));
    const int newColour = lv_subject_get_int(subject);
    if (newColour == widget->colour) {
        return;
    }
    widget->colour = newColour;
    // The ring takes the stored colour at creation, so the whole drawing is rebuilt before the
    // dots are recoloured.
    widget->render(widget->divisions);
    for (lv_obj_t* dot : widget->dots) {
        lv_obj_set_style_bg_color(dot, lv_color_hex(static_cast<std::uint32_t>(newColour)), LV_PART_MAIN);
    }
}

void SubCircleWidget::highlightStep(int stepIndex)
{
    highlightedStep = stepIndex;
    showHighlight();
}

void SubCircleWidget::removeDrawing()
{
    // Dots are deleted before their records are freed, so no live dot is left holding a pointer to
    // a freed record.
    for (lv_obj_t* dot : dots) {
        lv_obj_delete(dot);
    }
    dots.clear();
    dotRecords.clear();
    // No dot is outlined after the clear, so showHighlight applies the highlight afresh to the new
    // dots.
    highlightedDot = -1;
    for (lv_obj_t** arc : {&ringArc, &guideArc}) {
        if (*arc != nullptr) {
            lv_obj_delete(*arc);
            *arc = nullptr;
        }
    }
}

// Placing the dots reads coordinates, which may lay the screen out and so
// resize this widget from a size handler: that render runs after this one.
void SubCircleWidget::render(int steps)
{
    // A nested call only records its count; if several arrive, the last one wins.
    if (rendering) {
        pendingSteps = steps;
        return;
    }
    rendering = true;
    drawSteps(steps);
    rendering = false;
    if (pendingSteps.has_value()) {
        const int next = *pendingSteps;
        pendingSteps.reset();
        // Example: while 4 steps are drawn a size handler asks for 8; that 8 is stored, and this
        // call then draws 8 steps.
        render(next);
    }
}

void SubCircleWidget::drawSteps(int steps)
{
    if (root == nullptr) {
        return;
    }
    divisions = steps;
    removeDrawing();
    // A 100 by 100 widget gives a radius of 50 minus the dot size, leaving room for a dot on the
    // ring; too small a widget gives 0.
    const int radius = std::max(std::min(width, height) / 2 - NOTE_DOT_SIZE, 0);
    ringArc = createRingArc(radius);
    guideArc = createGuideArc(radius);

    const std::vector<double> fractions = stepFractions(std::clamp(steps, 0, kMaxSteps));
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        // Subtracting a quarter turn puts fraction 0 at the top: with y growing downwards, angle
        // -90 degrees points up, and 0.25 points right.
        const double angle = fractions[i] * 2.0 * std::numbers::pi - std::numbers::pi / 2.0;
        const int x = width / 2 + static_cast<int>(std::cos(angle) * radius);
        const int y = height / 2 + static_cast<int>(std::sin(angle) * radius);
        const int step = static_cast<int>(i);
        // Without an isStepActive callback every dot is drawn active.
        addDot(step, x, y, !isStepActive || isStepActive(circleIndex, subdivisionIndex, step));
        // The double modulo keeps the angle in 0..359, e.g. 0.25 gives 90 and a fraction that
        // rounds to a full 360 gives 0.
        const int degrees = static_cast<int>(((std::lround(fractions[i] * 360.0) % 360) + 360) % 360);
        lv_arc_set_angles(guideArc, degrees, degrees);
        // Moves the dot just added to the guide arc's point at this angle, replacing the position
        // computed above.
        lv_arc_align_obj_to_angle(guideArc, dots.back(), NOTE_DOT_SIZE / 2 - 2);
    }
    // Re-applies a highlight chosen before the redraw, if the new drawing has that step.
    showHighlight();
}

lv_obj_t* SubCircleWidget::createRingArc(int radius)
{
    lv_obj_t* arc = createFullArc(root, radius);
    lv_obj_align(arc, LV_ALIGN_CENTER, 0, 0);
    // The knob is made invisible and unpadded so only the ring line shows.
    lv_obj_set_style_pad_all(arc, 0, LV_PART_KNOB);
    lv_obj_set_style_bg_opa(arc, LV_OPA_TRANSP, LV_PART_KNOB);
    lv_obj_set_style_outline_width(arc, 0, LV_PART_KNOB);
    lv_obj_set_style_arc_width(arc, 2, LV_PART_INDICATOR);
    lv_obj_set_style_arc_color(arc, lv_color_hex(static_cast<std::uint32_t>(colour)), LV_PART_INDICATOR);
    lv_obj_set_style_arc_opa(arc, kRingOpacity, LV_PART_INDICATOR);
    // The track behind the indicator is hidden; only the indicator draws the ring.
    lv_obj_set_style_arc_width(arc, 0, LV_PART_MAIN);
    lv_obj_set_style_arc_opa(arc, LV_OPA_TRANSP, LV_PART_MAIN);
    return arc;
}

lv_obj_t* SubCircleWidget::createGuideArc(int radius)
{
    lv_obj_t* arc = createFullArc(root, radius);
    lv_obj_set_pos(arc, width / 2 - radius - 2, height / 2 - radius - 2);
    // Every part is transparent: this arc only gives the dots their positions and draws nothing.
    for (lv_part_t part : {LV_PART_MAIN, LV_PART_INDICATOR}) {
        lv_obj_set_style_bg_opa(arc, LV_OPA_TRANSP, part);
        lv_obj_set_style_arc_opa(arc, LV_OPA_TRANSP, part);
    }
    lv_obj_set_style_bg_opa(arc, LV_OPA_TRANSP, LV_PART_KNOB);
    lv_obj_align(arc, LV_ALIGN_CENTER, 0, 0);
    return arc;
}

void SubCircleWidget::addDot(int stepIndex, int x, int y, bool active)
{
    lv_obj_t* dot = lv_obj_create(root);
    lv_obj_set_size(dot, NOTE_DOT_SIZE, NOTE_DOT_SIZE);
    // The position is the top-left corner, so half the dot size is subtracted to centre the dot on
    // (x, y).
    lv_obj_set_pos(dot, x - NOTE_DOT_SIZE / 2, y - NOTE_DOT_SIZE / 2);
    lv_obj_set_style_radius(dot, LV_RADIUS_CIRCLE, LV_PART_MAIN);
    lv_obj_set_style_pad_all(dot, 0, LV_PART_MAIN);
    lv_obj_remove_flag(dot, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(dot, LV_OBJ_FLAG_CLICKABLE);
    applyDotLook(dot, circleColor(circleIndex), active);
    applyHighlight(dot, false);
    // Each record is heap-allocated, so its address, handed to the callback below, stays fixed as
    // the vector grows.
    dotRecords.push_back(std::make_unique<DotRecord>(DotRecord{this, circleIndex, subdivisionIndex, stepIndex}));
    lv_obj_add_event_cb(dot, onDotClicked, LV_EVENT_CLICKED, dotRecords.back().get());
    dots.push_back(dot);
}

void SubCircleWidget::showHighlight()
{
    // A step past the current dots leaves nothing outlined, but highlightedStep keeps it: with 4
    // dots step 5 shows nothing, and after a redraw with 8 dots dot 5 is outlined.
    const bool onTheRing = highlightedStep >= 0 && static_cast<std::size_t>(highlightedStep) < dots.size();
    const int wanted = onTheRing ? highlightedStep : -1;
    // Nothing changes when the same dot is already outlined.
    if (wanted == highlightedDot) {
        return;
    }
    if (highlightedDot >= 0) {
        applyHighlight(dots[static_cast<std::size_t>(highlightedDot)], false);
    }
    if (wanted >= 0) {
        applyHighlight(dots[static_cast<std::size_t>(wanted)], true);
    }
    highlightedDot = wanted;
}

void SubCircleWidget::onDotClicked(lv_event_t* event)
{
    const auto* record = static_cast<const DotRecord*>(lv_event_get_user_data(event));
    // Records with a negative subdivision index are ignored.
    if (record == nullptr || record->widget == nullptr || record->subdivisionIndex < 0) {
        return;
    }
    const bool right = GUI::isRightButtonEvent(event);
    LOG_DEBUG("[Widget - SubCircleWidget] Dot %s click - CircleIdx: %d, SubdivIdx: %d, PointIdx: %d",
              right ? "right" : "left", record->circleIndex, record->subdivisionIndex, record->stepIndex);
    // The record belongs to the drawing, which the callbacks below may replace.
    const DotRecord copy = *record;
    if (right) {
        copy.widget->toggleWithRightClick(copy, lv_event_get_target_obj(event));
    } else if (copy.widget->onSelect) {
        copy.widget->onSelect(copy.circleIndex, copy.subdivisionIndex, copy.stepIndex);
    }
}

void SubCircleWidget::toggleWithRightClick(const DotRecord& record, lv_obj_t* dot)
{
    if (!onToggle) {
        return;
    }
    // No value means the step's state did not change, so neither the dot nor the owner is touched.
    const std::optional<bool> active = onToggle(record.circleIndex, record.subdivisionIndex, record.stepIndex);
    if (!active.has_value()) {
        return;
    }
    // Only the clicked dot is restyled; the rest of the drawing stays as it is.
    applyDotLook(dot, circleColor(record.circleIndex), *active);
    if (onChange) {
        onChange();
    }
}

} // namespace GUI::V3
