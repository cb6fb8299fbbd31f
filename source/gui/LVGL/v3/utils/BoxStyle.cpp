/*
 * Copies each field of a BoxStyle onto the widget's main part as a local style property, turning
 * the 0xRRGGBB values into toolkit colours, and turns scrolling off.
 */
#include "gui/LVGL/v3/utils/BoxStyle.hpp"

namespace GUI::V3 {

void applyBoxStyle(lv_obj_t* box, const BoxStyle& style)
{
    lv_obj_set_style_bg_color(box, lv_color_hex(style.background), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(box, style.backgroundOpa, LV_PART_MAIN);
    lv_obj_set_style_border_width(box, style.borderWidth, LV_PART_MAIN);
    lv_obj_set_style_border_color(box, lv_color_hex(style.border), LV_PART_MAIN);
    lv_obj_set_style_radius(box, style.radius, LV_PART_MAIN);
    lv_obj_set_style_pad_all(box, style.padding, LV_PART_MAIN);
    lv_obj_remove_flag(box, LV_OBJ_FLAG_SCROLLABLE);
}

} // namespace GUI::V3
