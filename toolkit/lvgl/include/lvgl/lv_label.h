/* The label.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_LABEL_H
#define QV_TOOLKIT_LVGL_LV_LABEL_H

#include "lv_types.h"

/* Label: its content size is the text's size in its font. */
enum {
    LV_LABEL_LONG_WRAP = 0,
    LV_LABEL_LONG_DOT,
    LV_LABEL_LONG_SCROLL,
    LV_LABEL_LONG_SCROLL_CIRCULAR,
    LV_LABEL_LONG_CLIP
};
lv_obj_t* lv_label_create(lv_obj_t* parent);
void lv_label_set_text(lv_obj_t* obj, const char* text);
void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void lv_label_set_text_static(lv_obj_t* obj, const char* text);
char* lv_label_get_text(const lv_obj_t* obj);
void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t long_mode);

lv_obj_t* lv_button_create(lv_obj_t* parent);

#endif /* QV_TOOLKIT_LVGL_LV_LABEL_H */
