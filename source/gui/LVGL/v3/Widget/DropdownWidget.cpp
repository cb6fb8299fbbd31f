/*
 * Builds a styled drop-down from LVGL with a caption label beside it, both children of the same
 * parent. init() must run first, since setOptions() and setLabel() use the objects it creates.
 * setOptions() keeps a copy of the strings, hands them to LVGL as one newline-separated text and
 * clamps the selection into range. When the user picks an entry, the value-changed handler reads
 * LVGL's selection back, clamps it to the stored options and passes both the index and its text to
 * the callback. The destructor only detaches that handler and leaves both objects to be deleted
 * with their parent.
 */
#include "gui/LVGL/v3/Widget/DropdownWidget.hpp"

#include <algorithm>

#include "gui/LVGL/v3/utils/FontManager.hpp"

namespace GUI::V3 {

namespace {

constexpr uint32_t kTextColor = 0x505050;
constexpr int kCaptionDistance = 30;

// LVGL takes a drop-down's options as one string, one option per line: {"A", "B", "C"} becomes
// "A\nB\nC", and an empty vector gives an empty string.
std::string joinLines(const std::vector<std::string>& lines)
{
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            joined += '\n';
        }
        joined += lines[i];
    }
    return joined;
}

} // namespace

DropdownWidget::~DropdownWidget()
{
    // The validity check covers a root already deleted with its parent. Removing the handler
    // registered with this as user data keeps a later event from reaching a destroyed widget.
    if (root != nullptr && lv_obj_is_valid(root)) {
        lv_obj_remove_event_cb_with_user_data(root, onDropdownValueChanged, this);
    }
}

void DropdownWidget::init(lv_obj_t* parent)
{
    root = lv_dropdown_create(parent);
    lv_obj_set_size(root, 120, 28);
    lv_obj_set_pos(root, 0, 0);
    lv_obj_set_style_bg_color(root, lv_color_hex(0xF0F0F0), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(root, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_border_width(root, 1, LV_PART_MAIN);
    lv_obj_set_style_border_color(root, lv_color_hex(0xB0B0B0), LV_PART_MAIN);
    lv_obj_set_style_radius(root, 4, LV_PART_MAIN);
    lv_obj_set_style_pad_left(root, 8, LV_PART_MAIN);
    lv_obj_set_style_pad_right(root, 8, LV_PART_MAIN);
    lv_obj_set_style_text_font(root, FontManager::getFont14(), LV_PART_MAIN);
    lv_obj_set_style_text_color(root, lv_color_hex(kTextColor), LV_PART_MAIN);
    // The widget itself is the user data, which the static handler casts back to reach its
    // members.
    lv_obj_add_event_cb(root, onDropdownValueChanged, LV_EVENT_VALUE_CHANGED, this);
    // Created on the parent rather than inside the drop-down, so the two are siblings; it stays
    // empty until setLabel().
    captionLabel = lv_label_create(parent);
    lv_label_set_text(captionLabel, "");
}

void DropdownWidget::setOptions(const std::vector<std::string>& newOptions, int newSelectedIndex)
{
    // Kept so that the handler can pass the text of the chosen option.
    options = newOptions;
    lv_dropdown_set_options(root, joinLines(options).c_str());
    if (options.empty()) {
        selectedIndex = 0;
    } else {
        // With 3 options, last is 2, so an index of 5 selects 2 and -1 selects 0; with no options
        // the selection is 0.
        const auto last = static_cast<int>(options.size() - 1);
        selectedIndex = static_cast<uint16_t>(std::clamp(newSelectedIndex, 0, last));
    }
    lv_dropdown_set_selected(root, selectedIndex);
}

void DropdownWidget::setLabel(const std::string& text, LabelPosition position)
{
    lv_label_set_text(captionLabel, text.c_str());
    // Font and colour are set again on each call, together with the text.
    lv_obj_set_style_text_font(captionLabel, FontManager::getFont14(), LV_PART_MAIN);
    lv_obj_set_style_text_color(captionLabel, lv_color_hex(kTextColor), LV_PART_MAIN);
    // Each placement aligns the caption to a point of the drop-down and shifts it by
    // kCaptionDistance, upwards only for Top; any other value leaves it where it was.
    switch (position) {
    case LabelPosition::Left:
        lv_obj_align_to(captionLabel, root, LV_ALIGN_LEFT_MID, 0, kCaptionDistance);
        break;
    case LabelPosition::Right:
        lv_obj_align_to(captionLabel, root, LV_ALIGN_RIGHT_MID, 0, kCaptionDistance);
        break;
    case LabelPosition::Top:
        lv_obj_align_to(captionLabel, root, LV_ALIGN_TOP_MID, 0, -kCaptionDistance);
        break;
    case LabelPosition::Bottom:
        lv_obj_align_to(captionLabel, root, LV_ALIGN_BOTTOM_MID, 0, kCaptionDistance);
        break;
    default:
        break;
    }
}

void DropdownWidget::setOnValueChanged(std::function<void(uint16_t, const std::string&)> callback)
{
    // Replaces any earlier callback; while it is empty, a pick only updates selectedIndex.
    onValueChanged = std::move(callback);
}

// With no options there is nothing to report, so nothing is called.
void DropdownWidget::onDropdownValueChanged(lv_event_t* event)
{
    auto* widget = static_cast<DropdownWidget*>(lv_event_get_user_data(event));
    if (widget->options.empty()) {
        return;
    }
    // Clamping to the last option keeps options[selectedIndex] in range whatever index the
    // drop-down reports.
    const auto last = static_cast<uint32_t>(widget->options.size() - 1);
    widget->selectedIndex = static_cast<uint16_t>(std::min(lv_dropdown_get_selected(widget->root), last));
    if (widget->onValueChanged) {
        widget->onValueChanged(widget->selectedIndex, widget->options[widget->selectedIndex]);
    }
}

} // namespace GUI::V3
