/* Events.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_OBJ_EVENT_H
#define QV_TOOLKIT_LVGL_LV_OBJ_EVENT_H

#include "lv_types.h"

/* Codes count up from 0 in this order, so LV_EVENT_LAST is 66, one past VSYNC. Inserting an entry
   renumbers every code after it. */
enum {
    /* Used as a filter, 0 lets a callback receive every code. */
    LV_EVENT_ALL = 0,
    LV_EVENT_PRESSED,
    LV_EVENT_PRESSING,
    LV_EVENT_PRESS_LOST,
    LV_EVENT_SHORT_CLICKED,
    LV_EVENT_SINGLE_CLICKED,
    LV_EVENT_DOUBLE_CLICKED,
    LV_EVENT_TRIPLE_CLICKED,
    LV_EVENT_LONG_PRESSED,
    LV_EVENT_LONG_PRESSED_REPEAT,
    LV_EVENT_CLICKED,
    LV_EVENT_RELEASED,
    LV_EVENT_SCROLL_BEGIN,
    LV_EVENT_SCROLL_THROW_BEGIN,
    LV_EVENT_SCROLL_END,
    LV_EVENT_SCROLL,
    LV_EVENT_GESTURE,
    LV_EVENT_KEY,
    LV_EVENT_ROTARY,
    LV_EVENT_FOCUSED,
    LV_EVENT_DEFOCUSED,
    LV_EVENT_LEAVE,
    LV_EVENT_HIT_TEST,
    LV_EVENT_INDEV_RESET,
    LV_EVENT_HOVER_OVER,
    LV_EVENT_HOVER_LEAVE,
    LV_EVENT_COVER_CHECK,
    LV_EVENT_REFR_EXT_DRAW_SIZE,
    LV_EVENT_DRAW_MAIN_BEGIN,
    LV_EVENT_DRAW_MAIN,
    LV_EVENT_DRAW_MAIN_END,
    LV_EVENT_DRAW_POST_BEGIN,
    LV_EVENT_DRAW_POST,
    LV_EVENT_DRAW_POST_END,
    LV_EVENT_DRAW_TASK_ADDED,
    LV_EVENT_VALUE_CHANGED,
    LV_EVENT_INSERT,
    LV_EVENT_REFRESH,
    LV_EVENT_READY,
    LV_EVENT_CANCEL,
    LV_EVENT_CREATE,
    LV_EVENT_DELETE,
    LV_EVENT_CHILD_CHANGED,
    LV_EVENT_CHILD_CREATED,
    LV_EVENT_CHILD_DELETED,
    LV_EVENT_SCREEN_UNLOAD_START,
    LV_EVENT_SCREEN_LOAD_START,
    LV_EVENT_SCREEN_LOADED,
    LV_EVENT_SCREEN_UNLOADED,
    LV_EVENT_SIZE_CHANGED,
    LV_EVENT_STYLE_CHANGED,
    LV_EVENT_LAYOUT_CHANGED,
    LV_EVENT_GET_SELF_SIZE,
    LV_EVENT_INVALIDATE_AREA,
    LV_EVENT_RESOLUTION_CHANGED,
    LV_EVENT_COLOR_FORMAT_CHANGED,
    LV_EVENT_REFR_REQUEST,
    LV_EVENT_REFR_START,
    LV_EVENT_REFR_READY,
    LV_EVENT_RENDER_START,
    LV_EVENT_RENDER_READY,
    LV_EVENT_FLUSH_START,
    LV_EVENT_FLUSH_FINISH,
    LV_EVENT_FLUSH_WAIT_START,
    LV_EVENT_FLUSH_WAIT_FINISH,
    LV_EVENT_VSYNC,
    LV_EVENT_LAST,
    /* 0x8000 lies far above LAST, so it can be ORed onto a filter code without clashing with any
       code. */
    LV_EVENT_PREPROCESS = 0x8000
};

typedef void (*lv_event_cb_t)(lv_event_t* e);

/* Events do not bubble to parents. */
lv_event_dsc_t* lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb, lv_event_code_t filter, void* user_data);
/* Matches on the callback alone. The _with_user_data form also matches the user data and returns a
   count, and the _dsc form removes exactly the registration that lv_obj_add_event_cb returned. */
bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb);
uint32_t lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t event_cb, void* user_data);
bool lv_obj_remove_event_dsc(lv_obj_t* obj, lv_event_dsc_t* dsc);
uint32_t lv_obj_get_event_count(lv_obj_t* obj);
lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t event_code, void* param);

lv_event_code_t lv_event_get_code(lv_event_t* e);
/* These targets are void* because input devices also take callbacks through lv_indev_add_event_cb;
   for object events, the _obj forms return a typed lv_obj_t*. */
void* lv_event_get_target(lv_event_t* e);
void* lv_event_get_current_target(lv_event_t* e);
lv_obj_t* lv_event_get_target_obj(lv_event_t* e);
lv_obj_t* lv_event_get_current_target_obj(lv_event_t* e);
void* lv_event_get_user_data(lv_event_t* e);
/* The param given to lv_obj_send_event; its meaning depends on the event code. */
void* lv_event_get_param(lv_event_t* e);
/* The key of an LV_EVENT_KEY, 0 otherwise. */
uint32_t lv_event_get_key(lv_event_t* e);
/* The input device behind a pointer or key event; NULL for other events. */
lv_indev_t* lv_event_get_indev(lv_event_t* e);
/* Keeps the remaining callbacks of the same object from running for this event. */
void lv_event_stop_processing(lv_event_t* e);
void lv_event_stop_bubbling(lv_event_t* e);

#endif /* QV_TOOLKIT_LVGL_LV_OBJ_EVENT_H */
