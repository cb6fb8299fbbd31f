/* The line.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_LINE_H
#define QV_TOOLKIT_LVGL_LV_LINE_H

#include "lv_types.h"

/* Line: keeps a pointer to the points, which must outlive it. */
lv_obj_t* lv_line_create(lv_obj_t* parent);
void lv_line_set_points(lv_obj_t* obj, const lv_point_precise_t points[], uint32_t point_num);
uint32_t lv_line_get_point_count(lv_obj_t* obj);

#endif /* QV_TOOLKIT_LVGL_LV_LINE_H */
