/*
 * Builds a boxed counter: a "Div" title, a value box with a number in it, and "-" and "+" buttons
 * beneath, all children of one root. Button presses change value and go through report(), which
 * shows the number and calls onChange. setValue() clamps the number and shows it without calling
 * back. layout() sizes and places every child from the root's current size and returns at once
 * while that size matches the last one laid out, so update() can call it freely. Deleting the root
 * in the destructor takes all of the children with it.
 */
#include "gui/LVGL/v3/Widget/Incrementer.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/SequencerLimits.hpp"
#include "gui/LVGL/v3/utils/BoxStyle.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"

namespace GUI::V3 {
namespace {

constexpr std::uint32_t kTextColour = 0x505050;

} // namespace

// The validity check covers a root already deleted with its parent; the children are deleted along
// with the root.
Incrementer::~Incrementer()
{
    if (root != nullptr && lv_obj_is_valid(root)) {
        lv_obj_delete(root);
    }
    root = nullptr;
}

void Incrementer::init(lv_obj_t* parent)
{
    root = lv_obj_create(parent);
    lv_obj_set_size(root, 100, 100);
    lv_obj_set_pos(root, 0, 0);
    applyBoxStyle(root, {.background = 0xF0F0F0, .border = 0xB0B0B0});
    lv_obj_set_style_outline_width(root, 1, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(root, 10, LV_PART_MAIN);
    lv_obj_set_style_shadow_color(root, lv_color_hex(0x3C3C3C), LV_PART_MAIN);
    lv_obj_set_style_shadow_offset_x(root, -1, LV_PART_MAIN);

    titleLabel = lv_label_create(root);
    lv_label_set_text(titleLabel, "Div");
    lv_obj_set_style_text_font(titleLabel, FontManager::getFont20(), LV_PART_MAIN);
    lv_obj_set_style_text_color(titleLabel, lv_color_hex(0x808080), LV_PART_MAIN);

    valueBox = lv_obj_create(root);
    applyBoxStyle(valueBox, {.background = 0xCCCCCC, .border = 0x808080});
    valueLabel = lv_label_create(valueBox);
    lv_obj_set_style_text_font(valueLabel, FontManager::getFont26(), LV_PART_MAIN);
    lv_obj_set_style_text_color(valueLabel, lv_color_hex(kTextColour), LV_PART_MAIN);
    // valueLabel exists at this point, so the initial value of 4 is shown before the first layout.
    showValue();

    minusButton = createButton("-");
    plusButton = createButton("+");
    // layout() returns early unless all six objects exist, so it has to run after both buttons are
    // created.
    layout();
    lv_obj_add_event_cb(minusButton, onMinusClicked, LV_EVENT_CLICKED, this);
    lv_obj_add_event_cb(plusButton, onPlusClicked, LV_EVENT_CLICKED, this);
}

lv_obj_t* Incrementer::createButton(const char* text)
{
    lv_obj_t* button = lv_button_create(root);
    lv_obj_set_style_bg_color(button, lv_color_hex(0xE0E0E0), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(button, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_border_width(button, 1, LV_PART_MAIN);
    lv_obj_set_style_border_color(button, lv_color_hex(0x808080), LV_PART_MAIN);
    lv_obj_set_style_radius(button, 0, LV_PART_MAIN);
    lv_obj_set_style_shadow_width(button, 0, LV_PART_MAIN);
    lv_obj_set_style_pad_all(button, 0, LV_PART_MAIN);
    lv_obj_t* label = lv_label_create(button);
    lv_label_set_text(label, text);
    lv_obj_set_style_text_font(label, FontManager::getFont20(), LV_PART_MAIN);
    lv_obj_set_style_text_color(label, lv_color_hex(kTextColour), LV_PART_MAIN);
    lv_obj_center(label);
    return button;
}

void Incrementer::setValue(int newValue)
{
    // The upper bound is the subdivision limit rather than kMaxByButton, so a loaded count above
    // what "+" reaches is kept.
    value = std::clamp(newValue, 0, static_cast<int>(Common::kMaxSubdivisionSteps));
    showValue();
}

void Incrementer::onMinusClicked(lv_event_t* event)
{
    auto* counter = static_cast<Incrementer*>(lv_event_get_user_data(event));
    // Never goes below zero: 5 becomes 4, while both 1 and 0 become 0.
    counter->value = counter->value >= 2 ? counter->value - 1 : 0;
    counter->report();
}

void Incrementer::onPlusClicked(lv_event_t* event)
{
    auto* counter = static_cast<Incrementer*>(lv_event_get_user_data(event));
    // A value already at or above 12 stays as it is, so a loaded 15 is not cut down; report() runs
    // either way.
    if (counter->value < kMaxByButton) {
        ++counter->value;
    }
    counter->report();
}

void Incrementer::report()
{
    showValue();
    if (onChange) {
        onChange(value);
    }
}

void Incrementer::showValue()
{
    // Guards calls made before init() has created the label.
    if (valueLabel == nullptr) {
        return;
    }
    const std::string text = std::to_string(value);
    // The text is set and recentred only when it changes, since a new width moves its centre; the
    // invalidate asks for a redraw in either case.
    if (text != lv_label_get_text(valueLabel)) {
        lv_label_set_text(valueLabel, text.c_str());
        lv_obj_center(valueLabel);
    }
    lv_obj_invalidate(valueLabel);
}

void Incrementer::layout()
{
    if (root == nullptr || titleLabel == nullptr || valueBox == nullptr || valueLabel == nullptr
        || minusButton == nullptr || plusButton == nullptr) {
        return;
    }
    const int w = lv_obj_get_width(root);
    const int h = lv_obj_get_height(root);
    // laidOutWidth and laidOutHeight start at -1, so the first call always lays out.
    if (w == laidOutWidth && h == laidOutHeight) {
        return;
    }
    laidOutWidth = w;
    laidOutHeight = h;

    // A margin of one 24th of the width, at least 1: a width of 100 gives 4, and any width below
    // 48 gives 1.
    const int margin = w / 24 < 2 ? 1 : w / 24;
    // Never shorter than the text they show in the font in use.
    const int lineHeight = static_cast<int>(lv_font_get_line_height(FontManager::getFont20()));
    // With a height of 100, h / 5 is 20, which lies within 16 to 30; the title is then 20 high
    // unless the font's line is taller.
    const int titleHeight = std::max(std::clamp(h / 5, 16, 30), lineHeight);
    lv_obj_set_size(titleLabel, w - 2 * margin, titleHeight);
    lv_obj_set_pos(titleLabel, margin, margin);
    lv_obj_set_style_text_align(titleLabel, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);

    const int gap = std::max(h / 28, 2);
    const int buttonHeight = std::max(std::clamp(h / 5, 16, 28), lineHeight + 2);
    // Continuing with a width and height of 100 and line heights that fit, buttonHeight is 20, so
    // the button row starts at 100 - 20 - 4 = 76.
    const int buttonRowY = h - buttonHeight - margin;
    // The value box grows into its gaps rather than cut its value's text.
    const int valueHeight = static_cast<int>(lv_font_get_line_height(FontManager::getFont26())) + 2;
    int boxGap = gap;
    // In the same case the gap is max(100 / 28, 2) = 3, giving a box height of 76 - 6 - 20 - 4 =
    // 46.
    int boxHeight = std::max(buttonRowY - 2 * gap - titleHeight - margin, 24);
    // When the box is shorter than the value's line, the gaps shrink to 1 and the box grows
    // towards that line height, but never past the room left above the buttons.
    if (boxHeight < valueHeight) {
        boxGap = 1;
        boxHeight = std::max(boxHeight, std::min(valueHeight, buttonRowY - 2 * boxGap - titleHeight - margin));
    }
    lv_obj_set_pos(valueBox, margin, boxGap + titleHeight + margin);
    lv_obj_set_size(valueBox, w - 2 * margin, boxHeight);
    lv_obj_center(valueLabel);

    // Two buttons and three margins share the width: (100 - 12) / 2 = 44, with "+" at 100 - 44 - 4
    // = 52.
    const int buttonWidth = std::max((w - 3 * margin) / 2, 24);
    lv_obj_set_pos(minusButton, margin, buttonRowY);
    lv_obj_set_size(minusButton, buttonWidth, buttonHeight);
    lv_obj_set_pos(plusButton, w - buttonWidth - margin, buttonRowY);
    lv_obj_set_size(plusButton, buttonWidth, buttonHeight);
}

} // namespace GUI::V3
