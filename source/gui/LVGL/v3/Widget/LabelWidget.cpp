/*
 * Wraps one LVGL label: init() creates it, and setText() sets its text, font, colour and position
 * in a single call.
 */
#include "gui/LVGL/v3/Widget/LabelWidget.hpp"

namespace GUI::V3 {

// The label belongs to this widget and is deleted here; clearing root makes sure it is deleted
// only once.
LabelWidget::~LabelWidget()
{
    if (root != nullptr) {
        lv_obj_delete(root);
        root = nullptr;
    }
}

void LabelWidget::init(lv_obj_t* parent)
{
    root = lv_label_create(parent);
}

void LabelWidget::setText(const std::string& text, int newX, int newY, const lv_font_t* font, lv_color_t color)
{
    if (root == nullptr) {
        return;
    }
    lv_label_set_text(root, text.c_str());
    lv_obj_set_style_text_font(root, font, LV_PART_MAIN);
    lv_obj_set_style_text_color(root, color, LV_PART_MAIN);
    setPosition(newX, newY);
}

} // namespace GUI::V3
