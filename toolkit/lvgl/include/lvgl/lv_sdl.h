/* The SDL window, mouse and keyboard.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_SDL_H
#define QV_TOOLKIT_LVGL_LV_SDL_H

#include "lv_types.h"

/* Opens a window with a renderer and a framebuffer texture; NULL when SDL cannot. */
lv_display_t* lv_sdl_window_create(int32_t hor_res, int32_t ver_res);
void lv_sdl_window_set_resizeable(lv_display_t* disp, bool value);
void lv_sdl_window_set_title(lv_display_t* disp, const char* title);
void lv_sdl_window_set_zoom(lv_display_t* disp, float zoom);
float lv_sdl_window_get_zoom(lv_display_t* disp);
lv_display_t* lv_sdl_get_disp_from_win_id(uint32_t win_id);
void* lv_sdl_window_get_renderer(lv_display_t* disp);
void* lv_sdl_window_get_window(lv_display_t* disp);
void lv_sdl_quit(void);

/* The SDL mouse device and its handler, called by the event pump for every SDL event before the
 * keyboard handling. A program may bring its own pair (to tell the right button apart, say) by
 * registering it with lv_sdl_mouse_set_driver before it creates the mouse: both calls then go to
 * that pair. NULLs bring the built-in pair back; lv_deinit does too. */
union SDL_Event;
typedef lv_indev_t* (*lv_sdl_mouse_create_cb_t)(void);
typedef void (*lv_sdl_mouse_handler_cb_t)(union SDL_Event* event);
void lv_sdl_mouse_set_driver(lv_sdl_mouse_create_cb_t create_cb, lv_sdl_mouse_handler_cb_t handler_cb);
lv_indev_t* lv_sdl_mouse_create(void);
void lv_sdl_mouse_handler(union SDL_Event* event);
/* Text input characters become keys (space is 32); arrows, Enter, Esc and Backspace become LV_KEY_*. */
lv_indev_t* lv_sdl_keyboard_create(void);

#endif /* QV_TOOLKIT_LVGL_LV_SDL_H */
