/*
 * A push button whose size, text, colours and font live in fields, so setters may run before or
 * after init(). init() creates the button, its label and an owned style, then applyStyle() writes
 * the fields into that style. Clicks go through onClicked to the stored callback.
 */
#include "gui/LVGL/v3/Widget/ButtonWidget.hpp"

#include "gui/LVGL/v3/utils/FontManager.hpp"

namespace GUI::V3 {

ButtonWidget::~ButtonWidget()
{
    // Deleting the button object also deletes its label, a child of it.
    if (root != nullptr) {
        lv_obj_delete(root);
        root = nullptr;
    }
    // The style's storage outlives the object it was added to; buttons are
    // destroyed on every rebuild of their container.
    lv_style_reset(&style);
}

void ButtonWidget::init(lv_obj_t* parent)
{
    root = lv_button_create(parent);
    lv_obj_set_size(root, buttonWidth, buttonHeight);
    // The style is initialised here and reset in the destructor; init() is expected to run once
    // per widget.
    lv_style_init(&style);
    lv_style_set_shadow_width(&style, 0);
    lv_style_set_pad_all(&style, 0);
    lv_obj_add_style(root, &style, LV_PART_MAIN);
    label = lv_label_create(root);
    lv_label_set_text(label, text.c_str());
    lv_obj_add_event_cb(root, onClicked, LV_EVENT_CLICKED, this);
    // Runs last because applyStyle needs both root and label to exist.
    applyStyle();
}

void ButtonWidget::setText(const std::string& newText)
{
    text = newText;
    // Before init() only the field changes, and init() uses it for the label.
    if (label != nullptr) {
        lv_label_set_text(label, text.c_str());
        centreLabel();
    }
}

void ButtonWidget::setSize(int newWidth, int newHeight)
{
    buttonWidth = newWidth;
    buttonHeight = newHeight;
    if (root != nullptr) {
        lv_obj_set_size(root, buttonWidth, buttonHeight);
        // The label is recentred because the button's size changed.
        centreLabel();
    }
}

void ButtonWidget::setFont(const lv_font_t* newFont)
{
    font = newFont;
    applyStyle();
}

void ButtonWidget::setStyle(uint32_t newBgColor, uint32_t newBorderColor, uint32_t newTextColor,
                            uint16_t newBorderWidth, uint16_t newRadius)
{
    bgColor = newBgColor;
    borderColor = newBorderColor;
    textColor = newTextColor;
    borderWidth = newBorderWidth;
    radius = newRadius;
    applyStyle();
}

void ButtonWidget::setOnClick(std::function<void()> callback)
{
    onClick = std::move(callback);
}

void ButtonWidget::onClicked(lv_event_t* event)
{
    auto* button = static_cast<ButtonWidget*>(lv_event_get_user_data(event));
    if (button->onClick) {
        button->onClick();
    }
}

void ButtonWidget::applyStyle()
{
    // Before init() the setters only store their fields; this call writes them out once the
    // objects exist.
    if (root == nullptr || label == nullptr) {
        return;
    }
    lv_style_set_bg_color(&style, lv_color_hex(bgColor));
    lv_style_set_bg_opa(&style, LV_OPA_COVER);
    lv_style_set_border_width(&style, borderWidth);
    lv_style_set_border_color(&style, lv_color_hex(borderColor));
    lv_style_set_radius(&style, radius);
    lv_obj_add_style(root, &style, LV_PART_MAIN);
    // A null font falls back to the 20 px font.
    lv_obj_set_style_text_font(label, font != nullptr ? font : FontManager::getFont20(), LV_PART_MAIN);
    lv_obj_set_style_text_color(label, lv_color_hex(textColor), LV_PART_MAIN);
    centreLabel();
}

void ButtonWidget::centreLabel()
{
    // Centres the label within the button, so it follows any change of text, size or font.
    lv_obj_center(label);
}

} // namespace GUI::V3
