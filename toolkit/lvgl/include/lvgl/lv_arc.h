/* The arc.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_ARC_H
#define QV_TOOLKIT_LVGL_LV_ARC_H

#include "lv_types.h"

/* Arc: angles in degrees, 0 at 3 o'clock, clockwise. */
enum { LV_ARC_MODE_NORMAL = 0, LV_ARC_MODE_SYMMETRICAL, LV_ARC_MODE_REVERSE };
lv_obj_t* lv_arc_create(lv_obj_t* parent);
void lv_arc_set_start_angle(lv_obj_t* obj, lv_value_precise_t start);
void lv_arc_set_end_angle(lv_obj_t* obj, lv_value_precise_t end);
void lv_arc_set_angles(lv_obj_t* obj, lv_value_precise_t start, lv_value_precise_t end);
void lv_arc_set_bg_start_angle(lv_obj_t* obj, lv_value_precise_t start);
void lv_arc_set_bg_end_angle(lv_obj_t* obj, lv_value_precise_t end);
void lv_arc_set_bg_angles(lv_obj_t* obj, lv_value_precise_t start, lv_value_precise_t end);
void lv_arc_set_rotation(lv_obj_t* obj, int32_t rotation);
void lv_arc_set_mode(lv_obj_t* obj, lv_arc_mode_t type);
void lv_arc_set_value(lv_obj_t* obj, int32_t value);
void lv_arc_set_range(lv_obj_t* obj, int32_t min, int32_t max);
int32_t lv_arc_get_value(const lv_obj_t* obj);
int32_t lv_arc_get_min_value(const lv_obj_t* obj);
int32_t lv_arc_get_max_value(const lv_obj_t* obj);
lv_value_precise_t lv_arc_get_angle_start(lv_obj_t* obj);
lv_value_precise_t lv_arc_get_angle_end(lv_obj_t* obj);
lv_value_precise_t lv_arc_get_bg_angle_start(lv_obj_t* obj);
lv_value_precise_t lv_arc_get_bg_angle_end(lv_obj_t* obj);
int32_t lv_arc_get_rotation(const lv_obj_t* obj);
/* Centres obj on the arc's middle line at the angle of the current value, offset outwards by r_offset. */
void lv_arc_align_obj_to_angle(const lv_obj_t* obj, lv_obj_t* obj_to_align, int32_t r_offset);
void lv_arc_rotate_obj_to_angle(const lv_obj_t* obj, lv_obj_t* obj_to_rotate, int32_t r_offset);

#endif /* QV_TOOLKIT_LVGL_LV_ARC_H */
