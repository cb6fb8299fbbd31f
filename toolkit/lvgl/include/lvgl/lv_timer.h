/* Initialisation, the tick and timers.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_TIMER_H
#define QV_TOOLKIT_LVGL_LV_TIMER_H

#include "lv_types.h"

void lv_init(void);
void lv_deinit(void);
bool lv_is_initialized(void);

typedef uint32_t (*lv_tick_get_cb_t)(void);
void lv_tick_inc(uint32_t tick_period);
uint32_t lv_tick_get(void);
uint32_t lv_tick_elaps(uint32_t prev_tick);
/* A clock for the tick; NULL goes back to the counter advanced by lv_tick_inc. */
void lv_tick_set_cb(lv_tick_get_cb_t cb);

typedef void (*lv_timer_cb_t)(lv_timer_t* timer);
typedef void (*lv_async_cb_t)(void* user_data);

lv_timer_t* lv_timer_create(lv_timer_cb_t cb, uint32_t period, void* user_data);
void lv_timer_delete(lv_timer_t* timer);
void lv_timer_set_period(lv_timer_t* timer, uint32_t period);
void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t repeat_count);
void lv_timer_pause(lv_timer_t* timer);
void lv_timer_resume(lv_timer_t* timer);
void lv_timer_ready(lv_timer_t* timer);
void lv_timer_reset(lv_timer_t* timer);
void* lv_timer_get_user_data(lv_timer_t* timer);
/* Runs every due timer and returns the milliseconds until the next one is due. */
uint32_t lv_timer_handler(void);

/* The callback runs once, on a later lv_timer_handler pass, never inside the caller. */
lv_result_t lv_async_call(lv_async_cb_t async_xcb, void* user_data);
/* Cancels every pending call of that callback with that user data, also one due later in the pass now
 * running. LV_RESULT_INVALID when there was none. */
lv_result_t lv_async_call_cancel(lv_async_cb_t async_xcb, void* user_data);

#endif /* QV_TOOLKIT_LVGL_LV_TIMER_H */
