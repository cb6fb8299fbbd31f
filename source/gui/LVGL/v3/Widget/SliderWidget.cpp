/*
 * Wraps a toolkit slider in a borderless, transparent, non-scrolling box that it fills completely.
 * Setters store their values and pass them to the slider only once init() has created it, so
 * init() applies whatever was set before. User input moves the toolkit slider, whose change event
 * copies its value back into the widget and calls the owner. update() runs layout(), which resizes
 * the invisible knob only when the slider's size or the orientation differs from the last sizing.
 */
#include "gui/LVGL/v3/Widget/SliderWidget.hpp"

#include <algorithm>

namespace GUI::V3 {

namespace {

// Opacity given to the slider's main part while it is disabled.
constexpr lv_opa_t kDisabledOpacity = 102;

} // namespace

SliderWidget::~SliderWidget()
{
    if (root != nullptr) {
        lv_obj_delete(root);
        root = nullptr;
    }
}

void SliderWidget::init(lv_obj_t* parent)
{
    root = lv_obj_create(parent);
    lv_obj_set_style_bg_opa(root, LV_OPA_TRANSP, LV_PART_MAIN);
    lv_obj_set_style_border_width(root, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_all(root, 0, LV_PART_MAIN);
    lv_obj_remove_flag(root, LV_OBJ_FLAG_SCROLLABLE);

    slider = lv_slider_create(root);
    lv_obj_set_size(slider, lv_pct(100), lv_pct(100));
    lv_obj_center(slider);
    lv_slider_set_range(slider, minValue, maxValue);
    // Range and value are passed in that order so the value is placed within the range just set.
    lv_slider_set_value(slider, value, LV_ANIM_OFF);
    applyOrientation();
    lv_obj_set_style_radius(slider, LV_RADIUS_CIRCLE, LV_PART_MAIN);
    lv_obj_set_style_radius(slider, LV_RADIUS_CIRCLE, LV_PART_INDICATOR);
    lv_obj_set_style_bg_color(slider, lv_color_hex(0xCE909A), LV_PART_INDICATOR);
    lv_obj_set_style_bg_opa(slider, LV_OPA_COVER, LV_PART_INDICATOR);
    lv_obj_set_style_bg_color(slider, lv_color_hex(0xFFFFFF), LV_PART_KNOB);
    lv_obj_set_style_bg_opa(slider, LV_OPA_TRANSP, LV_PART_KNOB);
    lv_obj_add_event_cb(slider, onSliderValueChanged, LV_EVENT_VALUE_CHANGED, this);
    // Applies a disabled state chosen before init().
    applyEnabled();
    layout();
}

void SliderWidget::setRange(int min, int max)
{
    minValue = min;
    maxValue = max;
    // Before init() the range is only stored, and the value is not re-clamped until the slider
    // exists.
    if (slider == nullptr) {
        return;
    }
    lv_slider_set_range(slider, minValue, maxValue);
    // Clamps without calling back: range 0..50 with value 80 leaves 50 on the slider.
    value = std::max(minValue, std::min(value, maxValue));
    lv_slider_set_value(slider, value, LV_ANIM_OFF);
}

void SliderWidget::setValue(int newValue)
{
    // E.g. range 0..100: 150 becomes 100 and -5 becomes 0.
    value = std::max(minValue, std::min(newValue, maxValue));
    if (slider != nullptr) {
        lv_slider_set_value(slider, value, LV_ANIM_OFF);
    }
}

void SliderWidget::setOrientation(int newOrientation)
{
    orientation = newOrientation;
    if (slider != nullptr) {
        applyOrientation();
        layout();
    }
}

void SliderWidget::setEnabled(bool newEnabled)
{
    // An unchanged flag returns early, so repeated calls do not restyle the slider.
    if (newEnabled == enabled) {
        return;
    }
    enabled = newEnabled;
    if (slider != nullptr) {
        applyEnabled();
    }
}

void SliderWidget::setOnValueChanged(std::function<void(int)> callback)
{
    onValueChanged = std::move(callback);
}

void SliderWidget::onSliderValueChanged(lv_event_t* event)
{
    auto* widget = static_cast<SliderWidget*>(lv_event_get_user_data(event));
    // The slider's own value is taken as the truth, since it has already applied its range.
    widget->value = lv_slider_get_value(widget->slider);
    if (widget->onValueChanged) {
        widget->onValueChanged(widget->value);
    }
}

void SliderWidget::applyOrientation()
{
    // Only 1 selects vertical; every other value is horizontal.
    lv_slider_set_orientation(slider,
                              orientation == 1 ? LV_SLIDER_ORIENTATION_VERTICAL : LV_SLIDER_ORIENTATION_HORIZONTAL);
}

void SliderWidget::applyEnabled()
{
    if (enabled) {
        lv_obj_remove_state(slider, LV_STATE_DISABLED);
        // The main part's opacity is set back to full so an earlier disabled state does not leave
        // it faded.
        lv_obj_set_style_opa(slider, LV_OPA_COVER, LV_PART_MAIN);
    } else {
        lv_obj_add_state(slider, LV_STATE_DISABLED);
        lv_obj_set_style_opa(slider, kDisabledOpacity, LV_PART_MAIN);
    }
}

// The knob part is sized from the slider's current size, so the invisible
// knob spans the track across and stays short along it; done again only when
// that size or the orientation changed.
void SliderWidget::layout()
{
    if (slider == nullptr) {
        return;
    }
    const int sliderWidth = lv_obj_get_width(slider);
    const int sliderHeight = lv_obj_get_height(slider);
    if (sliderWidth == laidOutWidth && sliderHeight == laidOutHeight && orientation == laidOutOrientation) {
        return;
    }
    laidOutWidth = sliderWidth;
    laidOutHeight = sliderHeight;
    laidOutOrientation = orientation;
    // Half of the smaller side, limited to 8..20: a horizontal 200 by 30 slider gives 15, so a
    // 15-wide, 30-tall knob; at 200 by 10 it gives 8, so 8 by 16.
    const int halfHeight = std::max(std::min(sliderHeight / 2, 20), 8);
    const int halfWidth = std::max(std::min(sliderWidth / 2, 20), 8);
    // Only 0 takes this branch; any other orientation value sizes the knob as for a vertical
    // track.
    if (orientation == 0) {
        lv_obj_set_style_width(slider, halfHeight, LV_PART_KNOB);
        lv_obj_set_style_height(slider, std::max(2 * halfHeight, sliderHeight), LV_PART_KNOB);
    } else {
        lv_obj_set_style_width(slider, std::max(2 * halfWidth, sliderWidth), LV_PART_KNOB);
        lv_obj_set_style_height(slider, halfWidth, LV_PART_KNOB);
    }
}

} // namespace GUI::V3
