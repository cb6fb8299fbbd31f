/*
 * Hooks for headless tests of programs built on the toolkit: input injection, the
 * tick, and reading back what was drawn. Not part of the LVGL API.
 */
#ifndef QV_TOOLKIT_LV_TEST_HOOKS_H
#define QV_TOOLKIT_LV_TEST_HOOKS_H

#include "lvgl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A pointer device in event mode fed by the calls below; it reads at once. */
lv_indev_t* lv_test_pointer_create(void);
void lv_test_pointer_press(lv_indev_t* pointer, int32_t x, int32_t y);
void lv_test_pointer_move(lv_indev_t* pointer, int32_t x, int32_t y);
void lv_test_pointer_release(lv_indev_t* pointer);
void lv_test_pointer_click(lv_indev_t* pointer, int32_t x, int32_t y);

/* A keypad device in event mode; a hit is a press and a release of the key. */
lv_indev_t* lv_test_keypad_create(void);
void lv_test_key_hit(lv_indev_t* keypad, uint32_t key);

/* Stops following a clock: the tick then moves only through lv_tick_inc and lv_test_wait. */
void lv_test_use_manual_tick(void);
/* Advances the tick by ms in small steps, running lv_timer_handler at each. */
void lv_test_wait(uint32_t ms);

/* Lays out and draws what is invalid now. */
void lv_test_refresh(lv_display_t* disp);
/* 0xRRGGBB at (x, y) of the framebuffer, 0 outside it. */
uint32_t lv_test_display_get_pixel(lv_display_t* disp, int32_t x, int32_t y);
/* How many times the display has drawn something. */
uint32_t lv_test_display_frames_drawn(lv_display_t* disp);
/* With full set, each frame lays out every object and draws the whole display, as a reference for
   what the partial frames must show. */
void lv_test_display_set_full_refresh(lv_display_t* disp, bool full);
/* How many objects the layout has placed since the start. */
uint32_t lv_test_objects_laid_out(void);
/* Writes the framebuffer as an RGB PNG; false when the file cannot be written. */
bool lv_test_display_write_png(lv_display_t* disp, const char* path);

/* Objects created and not yet deleted. */
size_t lv_test_live_object_count(void);

#ifdef __cplusplus
}
#endif

#endif /* QV_TOOLKIT_LV_TEST_HOOKS_H */
