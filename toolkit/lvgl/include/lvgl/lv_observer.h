/* Observer subjects.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_OBSERVER_H
#define QV_TOOLKIT_LVGL_LV_OBSERVER_H

#include "lv_types.h"

typedef enum {
    LV_SUBJECT_TYPE_INVALID = 0,
    LV_SUBJECT_TYPE_NONE = 1,
    LV_SUBJECT_TYPE_INT = 2,
    LV_SUBJECT_TYPE_POINTER = 3,
    LV_SUBJECT_TYPE_COLOR = 4
} lv_subject_type_t;

typedef union {
    int32_t num;
    const void* pointer;
    lv_color_t color;
} lv_subject_value_t;

/* Plain data; initialise with lv_subject_init_int before use. */
typedef struct lv_subject_t {
    lv_observer_t* observers_head;
    lv_observer_t* observers_tail;
    lv_subject_value_t value;
    lv_subject_value_t prev_value;
    int32_t min_value;
    int32_t max_value;
    uint32_t type;
    void* user_data;
} lv_subject_t;

typedef void (*lv_observer_cb_t)(lv_observer_t* observer, lv_subject_t* subject);

void lv_subject_init_int(lv_subject_t* subject, int32_t value);
void lv_subject_init_pointer(lv_subject_t* subject, void* value);
void lv_subject_init_color(lv_subject_t* subject, lv_color_t color);
/* Removes every observer; the subject may then be initialised again. */
void lv_subject_deinit(lv_subject_t* subject);
/* Clamps to the subject's range and notifies only when the value changes. */
void lv_subject_set_int(lv_subject_t* subject, int32_t value);
int32_t lv_subject_get_int(lv_subject_t* subject);
int32_t lv_subject_get_previous_int(lv_subject_t* subject);
void lv_subject_set_min_value_int(lv_subject_t* subject, int32_t min_value);
void lv_subject_set_max_value_int(lv_subject_t* subject, int32_t max_value);
void lv_subject_set_pointer(lv_subject_t* subject, void* ptr);
const void* lv_subject_get_pointer(lv_subject_t* subject);
const void* lv_subject_get_previous_pointer(lv_subject_t* subject);
void lv_subject_set_color(lv_subject_t* subject, lv_color_t color);
lv_color_t lv_subject_get_color(lv_subject_t* subject);
lv_color_t lv_subject_get_previous_color(lv_subject_t* subject);
/* Calls every observer synchronously, in the order they were added. */
void lv_subject_notify(lv_subject_t* subject);
/* The new observer runs once at once. Removing an observer during a notification is safe. */
lv_observer_t* lv_subject_add_observer(lv_subject_t* subject, lv_observer_cb_t observer_cb, void* user_data);
lv_observer_t* lv_subject_add_observer_with_target(lv_subject_t* subject, lv_observer_cb_t observer_cb, void* target,
                                                   void* user_data);
/* Like lv_subject_add_observer, and removed automatically when obj is deleted. */
lv_observer_t* lv_subject_add_observer_obj(lv_subject_t* subject, lv_observer_cb_t observer_cb, lv_obj_t* obj,
                                           void* user_data);
void lv_observer_remove(lv_observer_t* observer);
void lv_obj_remove_from_subject(lv_obj_t* obj, lv_subject_t* subject);
void* lv_observer_get_target(lv_observer_t* observer);
lv_obj_t* lv_observer_get_target_obj(lv_observer_t* observer);
void* lv_observer_get_user_data(const lv_observer_t* observer);
lv_subject_t* lv_observer_get_subject(lv_observer_t* observer);

#endif /* QV_TOOLKIT_LVGL_LV_OBSERVER_H */
