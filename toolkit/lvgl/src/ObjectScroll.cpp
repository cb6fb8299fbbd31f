// Scrolling: no object scrolls, so the setters change nothing and the offset is always 0.

#include "Internal.hpp"

extern "C" {

void lv_obj_set_scrollbar_mode(lv_obj_t*, lv_scrollbar_mode_t) {}
void lv_obj_set_scroll_dir(lv_obj_t*, lv_dir_t) {}
void lv_obj_scroll_to(lv_obj_t*, int32_t, int32_t, lv_anim_enable_t) {}
void lv_obj_scroll_to_y(lv_obj_t*, int32_t, lv_anim_enable_t) {}
int32_t lv_obj_get_scroll_y(const lv_obj_t*)
{
    return 0;
}

} // extern "C"
