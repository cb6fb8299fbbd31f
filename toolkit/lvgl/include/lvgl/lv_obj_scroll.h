/* Scrolling.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_OBJ_SCROLL_H
#define QV_TOOLKIT_LVGL_LV_OBJ_SCROLL_H

#include "lv_types.h"

/* Scrolling is not animated or dragged; the flag and the mode are stored. */
void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode);
void lv_obj_set_scroll_dir(lv_obj_t* obj, lv_dir_t dir);
void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim);
void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t anim);
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj);

#endif /* QV_TOOLKIT_LVGL_LV_OBJ_SCROLL_H */
