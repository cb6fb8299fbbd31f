/*
 * The "+" tile: a clickable grey box with a centred label that forwards a click to the owner's
 * onClick.
 */
#include "gui/LVGL/v3/Widget/AddElementWidget.hpp"

#include "gui/LVGL/v3/utils/BoxStyle.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"

namespace GUI::V3 {

AddElementWidget::~AddElementWidget()
{
    // The root may already have been deleted along with its parent, so it is deleted only while
    // still valid.
    if (root != nullptr && lv_obj_is_valid(root)) {
        lv_obj_delete(root);
    }
    root = nullptr;
}

void AddElementWidget::init(lv_obj_t* parent)
{
    root = lv_obj_create(parent);
    applyBoxStyle(root, {.background = 0xE0E0E0, .border = 0x808080});
    // A plain object does not receive clicks unless flagged clickable; without this the handler
    // below never fires.
    lv_obj_add_flag(root, LV_OBJ_FLAG_CLICKABLE);

    lv_obj_t* label = lv_label_create(root);
    lv_label_set_text(label, "+");
    lv_obj_set_style_text_font(label, FontManager::getFont20(), LV_PART_MAIN);
    lv_obj_set_style_text_color(label, lv_color_hex(0x505050), LV_PART_MAIN);
    lv_obj_center(label);

    lv_obj_add_event_cb(root, onClicked, LV_EVENT_CLICKED, this);
}

void AddElementWidget::update()
{
    if (root != nullptr) {
        lv_obj_invalidate(root);
    }
}

void AddElementWidget::onClicked(lv_event_t* event)
{
    auto* widget = static_cast<AddElementWidget*>(lv_event_get_user_data(event));
    // An unset callback makes a click do nothing.
    if (widget->onClick) {
        widget->onClick();
    }
}

} // namespace GUI::V3
