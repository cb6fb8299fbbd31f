/* The slider.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_SLIDER_H
#define QV_TOOLKIT_LVGL_LV_SLIDER_H

#include "lv_types.h"

/* Slider: a track, an indicator from the minimum to the value, and a knob. */
enum { LV_SLIDER_MODE_NORMAL = 0, LV_SLIDER_MODE_SYMMETRICAL, LV_SLIDER_MODE_RANGE };
lv_obj_t* lv_slider_create(lv_obj_t* parent);
void lv_slider_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim);
void lv_slider_set_range(lv_obj_t* obj, int32_t min, int32_t max);
void lv_slider_set_mode(lv_obj_t* obj, lv_slider_mode_t mode);
int32_t lv_slider_get_value(const lv_obj_t* obj);
int32_t lv_slider_get_min_value(const lv_obj_t* obj);
int32_t lv_slider_get_max_value(const lv_obj_t* obj);
bool lv_slider_is_dragged(const lv_obj_t* obj);
typedef uint8_t lv_slider_orientation_t;
enum { LV_SLIDER_ORIENTATION_AUTO = 0, LV_SLIDER_ORIENTATION_HORIZONTAL, LV_SLIDER_ORIENTATION_VERTICAL };
/* AUTO (the default) is vertical when the slider is taller than wide. */
void lv_slider_set_orientation(lv_obj_t* obj, lv_slider_orientation_t orientation);
lv_slider_orientation_t lv_slider_get_orientation(lv_obj_t* obj);

#endif /* QV_TOOLKIT_LVGL_LV_SLIDER_H */
