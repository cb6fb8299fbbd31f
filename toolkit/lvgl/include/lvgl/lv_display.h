/* Displays and screens.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_DISPLAY_H
#define QV_TOOLKIT_LVGL_LV_DISPLAY_H

#include "lv_obj_event.h"

typedef enum {
    LV_DISPLAY_RENDER_MODE_PARTIAL = 0,
    LV_DISPLAY_RENDER_MODE_DIRECT,
    LV_DISPLAY_RENDER_MODE_FULL
} lv_display_render_mode_t;

/* A display without a window: it renders into its own framebuffer. */
lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res);
void lv_display_delete(lv_display_t* disp);
lv_display_t* lv_display_get_default(void);
void lv_display_set_default(lv_display_t* disp);
lv_display_t* lv_display_get_next(lv_display_t* disp);
void lv_display_set_resolution(lv_display_t* disp, int32_t hor_res, int32_t ver_res);
int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp);
int32_t lv_display_get_vertical_resolution(const lv_display_t* disp);
lv_obj_t* lv_display_get_screen_active(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_top(lv_display_t* disp);
/* The timer that lays out and draws the display (the default one for NULL); its period sets the
   frame pace, 33 ms unless changed. */
lv_timer_t* lv_display_get_refr_timer(lv_display_t* disp);
void lv_display_set_user_data(lv_display_t* disp, void* user_data);
void* lv_display_get_user_data(lv_display_t* disp);
void* lv_display_get_driver_data(lv_display_t* disp);
/* Lays out and draws what was invalidated at once, then presents it. */
void lv_refr_now(lv_display_t* disp);
/* Display events: LV_EVENT_REFR_START before each pass of the refresh timer (what its handlers
   invalidate is drawn in that pass), LV_EVENT_REFR_READY after it, LV_EVENT_RENDER_READY after a
   pass that drew something. */
void lv_display_add_event_cb(lv_display_t* disp, lv_event_cb_t event_cb, lv_event_code_t filter, void* user_data);
uint32_t lv_display_remove_event_cb_with_user_data(lv_display_t* disp, lv_event_cb_t event_cb, void* user_data);

lv_obj_t* lv_screen_active(void);
lv_obj_t* lv_layer_top(void);
/* Shows the screen at once (no animation). */
void lv_screen_load(lv_obj_t* scr);

#endif /* QV_TOOLKIT_LVGL_LV_DISPLAY_H */
