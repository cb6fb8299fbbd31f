/*
 * Builds a round knob whose small rotated bar shows where the value sits in its range, with a
 * caption label placed as a sibling just below the knob. Every value change goes through setValue,
 * which clamps, moves and turns the bar through redrawIndicator, and then calls back. Toolkit
 * events reach the knob through onKnobEvent: a long press records the pointer's height and the
 * current value, each later press event turns the height difference into a new value, and a
 * release or lost press ends the drag. The range and value may be stored before init(), but
 * setPosition, setSize and setLabel return early until init() has created the objects.
 */
#include "gui/LVGL/v3/Widget/PotentiometerWidget.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "gui/LVGL/v3/utils/BoxStyle.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"

namespace GUI::V3 {

namespace {

constexpr float kPi = 3.1415927F;
constexpr float kSweepDegrees = 280.0F;
constexpr float kMinimumDegrees = -230.0F;
// Pixels between the knob's bottom edge and the caption.
constexpr int kCaptionGap = 4;

// Drag arithmetic runs in 64 bits, so the sum can exceed an int before it is clamped back into int
// range here.
int clampToInt(int64_t number)
{
    return static_cast<int>(std::clamp<int64_t>(number, INT_MIN, INT_MAX));
}

// Falls back to the currently active input device when the event itself carries none.
lv_indev_t* pointerOf(lv_event_t* event)
{
    lv_indev_t* device = lv_event_get_indev(event);
    return device != nullptr ? device : lv_indev_active();
}

} // namespace

PotentiometerWidget::~PotentiometerWidget()
{
    if (root != nullptr && lv_obj_is_valid(root)) {
        lv_obj_remove_event_cb_with_user_data(root, onKnobEvent, this);
    }
}

void PotentiometerWidget::init(lv_obj_t* parent)
{
    root = lv_obj_create(parent);
    lv_obj_set_size(root, knobSize, knobSize);
    lv_obj_set_pos(root, 0, 0);
    applyBoxStyle(root, {.background = 0xF0F0F0, .border = 0xB0B0B0, .borderWidth = 2, .radius = LV_RADIUS_CIRCLE});
    // Registered with `this` as user data, so the destructor can remove exactly this callback.
    lv_obj_add_event_cb(root, onKnobEvent, LV_EVENT_ALL, this);

    indicator = lv_obj_create(root);
    sizeIndicator();
    lv_obj_set_style_radius(indicator, LV_RADIUS_CIRCLE, LV_PART_MAIN);
    lv_obj_set_style_bg_color(indicator, lv_color_hex(0x505050), LV_PART_MAIN);
    lv_obj_set_style_border_width(indicator, 0, LV_PART_MAIN);
    lv_obj_remove_flag(indicator, LV_OBJ_FLAG_SCROLLABLE);
    // Presses on the bar reach the knob, so a drag can start there too.
    lv_obj_remove_flag(indicator, LV_OBJ_FLAG_CLICKABLE);

    captionLabel = lv_label_create(parent);
    lv_label_set_text(captionLabel, "Pot");
    lv_obj_set_style_text_font(captionLabel, FontManager::getFont14(), LV_PART_MAIN);
    lv_obj_set_style_text_color(captionLabel, lv_color_hex(0x505050), LV_PART_MAIN);
    alignCaption();
    // Places the bar for a value that may have been set before init().
    setValue(value);
}

void PotentiometerWidget::setValue(int newValue)
{
    // The maximum is tested first, so a value above it never reaches the minimum test.
    int clamped = newValue;
    if (newValue > maxValue) {
        clamped = maxValue;
    } else if (newValue < minValue) {
        clamped = minValue;
    }
    const bool changed = clamped != value;
    value = clamped;
    // Redrawn even when the value is unchanged, since setSize and setRange rely on this call to
    // refresh the bar.
    redrawIndicator();
    if (changed && onValueChanged) {
        onValueChanged(value);
    }
}

void PotentiometerWidget::setRange(int min, int max)
{
    minValue = min;
    maxValue = max;
    // Re-clamping the stored value lets a narrowed range pull it inside, e.g. range 0..127 at 100
    // set to 0..50 gives 50.
    setValue(value);
}

void PotentiometerWidget::setPosition(int newX, int newY)
{
    if (root == nullptr) {
        return;
    }
    lv_obj_set_pos(root, newX, newY);
    x = newX;
    y = newY;
    alignCaption();
}

void PotentiometerWidget::setSize(int size)
{
    if (root == nullptr) {
        return;
    }
    knobSize = size;
    lv_obj_set_size(root, size, size);
    sizeIndicator();
    alignCaption();
    redrawIndicator();
}

void PotentiometerWidget::setLabel(const std::string& text)
{
    if (captionLabel == nullptr) {
        return;
    }
    lv_label_set_text(captionLabel, text.c_str());
    alignCaption();
}

void PotentiometerWidget::setOnValueChanged(std::function<void(int)> callback)
{
    onValueChanged = std::move(callback);
}

// Registered for every code; only the drag's codes are acted on, so the
// DELETE that a later clean of the parent sends changes nothing.
void PotentiometerWidget::onKnobEvent(lv_event_t* event)
{
    auto* knob = static_cast<PotentiometerWidget*>(lv_event_get_user_data(event));
    switch (lv_event_get_code(event)) {
    // A plain press does nothing; only a long press arms the drag, so a tap cannot change the
    // value.
    case LV_EVENT_LONG_PRESSED:
        knob->startDrag(event);
        break;
    case LV_EVENT_PRESSING:
        knob->followDrag(event);
        break;
    case LV_EVENT_PRESS_LOST:
    case LV_EVENT_RELEASED:
        knob->dragging = false;
        break;
    default:
        break;
    }
}

void PotentiometerWidget::startDrag(lv_event_t* event)
{
    lv_indev_t* pointer = pointerOf(event);
    if (pointer == nullptr) {
        return;
    }
    lv_point_t point;
    lv_indev_get_point(pointer, &point);
    // Later press events measure against this height and value, not against the previous event, so
    // steps never accumulate rounding.
    dragStartY = point.y;
    dragStartValue = value;
    dragging = true;
}

void PotentiometerWidget::followDrag(lv_event_t* event)
{
    if (!dragging) {
        return;
    }
    lv_indev_t* pointer = pointerOf(event);
    if (pointer == nullptr) {
        return;
    }
    lv_point_t point;
    lv_indev_get_point(pointer, &point);
    // Up is a smaller y, so the difference is positive: starting at y 200 with value 40 and moving
    // to y 190 gives 10 steps and value 50.
    const int64_t steps = (int64_t{dragStartY} - point.y) / pixelsPerStep;
    setValue(clampToInt(dragStartValue + steps));
}

// The bar turns about its own centre, also after a resize.
void PotentiometerWidget::sizeIndicator()
{
    // With the default knob of 50 the bar is 3 by 12 pixels; the minimums keep it visible on very
    // small knobs.
    const int barWidth = std::max(knobSize / 14, 2);
    const int barHeight = std::max(knobSize / 4, 8);
    lv_obj_set_size(indicator, barWidth, barHeight);
    lv_obj_set_style_transform_pivot_x(indicator, barWidth / 2, LV_PART_MAIN);
    lv_obj_set_style_transform_pivot_y(indicator, barHeight / 2, LV_PART_MAIN);
}

void PotentiometerWidget::alignCaption()
{
    if (captionLabel != nullptr) {
        lv_obj_align_to(captionLabel, root, LV_ALIGN_OUT_BOTTOM_MID, 0, kCaptionGap);
    }
}

void PotentiometerWidget::redrawIndicator()
{
    if (root == nullptr || indicator == nullptr) {
        return;
    }
    // A span of zero or less puts the bar at the minimum angle instead of dividing by zero.
    const int64_t span = int64_t{maxValue} - minValue;
    float ratio = span > 0 ? static_cast<float>(int64_t{value} - minValue) / static_cast<float>(span) : 0.0F;
    ratio = std::clamp(ratio, 0.0F, 1.0F);
    // Range 0..127: value 0 gives -230 degrees, 127 gives +50; in screen coordinates y grows
    // downwards, so -90 is straight up.
    const float degrees = ratio * kSweepDegrees + kMinimumDegrees;
    const float radians = degrees * kPi / 180.0F;

    const auto knobWidth = static_cast<float>(lv_obj_get_width(root));
    const auto knobHeight = static_cast<float>(lv_obj_get_height(root));
    const auto barWidth = static_cast<float>(lv_obj_get_width(indicator));
    const auto barHeight = static_cast<float>(lv_obj_get_height(indicator));
    // The bar's centre sits this far from the knob's centre; for a 50-pixel knob that is 25 minus
    // 9, so 16 pixels.
    const float radius = std::min(knobWidth, knobHeight) * 0.5F
        - static_cast<float>(std::max(static_cast<double>(knobSize) * 0.18, 5.0));
    // At value 0 on a 50-pixel knob: cos(-230) is about -0.643 and sin(-230) about 0.766, so the
    // bar lands at roughly (13, 31), lower left.
    lv_obj_set_pos(indicator,
                   static_cast<int32_t>(lroundf(std::cos(radians) * radius + knobWidth * 0.5F - barWidth * 0.5F)),
                   static_cast<int32_t>(lroundf(std::sin(radians) * radius + knobHeight * 0.5F - barHeight * 0.5F)));
    // Rotation is in tenths of a degree; adding 90 turns the upright bar so its long side lies
    // along the radius, e.g. -230 becomes -1400.
    lv_obj_set_style_transform_rotation(indicator, static_cast<int32_t>(lroundf((degrees + 90.0F) * 10.0F)),
                                        LV_PART_MAIN);
}

} // namespace GUI::V3
