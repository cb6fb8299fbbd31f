/*
 * Quorvane's GUI toolkit: a compact, self-contained implementation of the part of
 * the LVGL 9 API the GUI is written against, drawn in software into a framebuffer
 * and presented through SDL2. Names, types and signatures follow LVGL 9 so the GUI
 * reads as ordinary LVGL code. All functions are to be called from one thread.
 *
 * Constants are plain enumerators and the parameter types are integer typedefs, so
 * flags and selectors combine with `|` in C++ as they do in C.
 */
#ifndef QV_TOOLKIT_LVGL_H
#define QV_TOOLKIT_LVGL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#include "lvgl/lv_arc.h"
#include "lvgl/lv_display.h"
#include "lvgl/lv_dropdown.h"
#include "lvgl/lv_font.h"
#include "lvgl/lv_group.h"
#include "lvgl/lv_indev.h"
#include "lvgl/lv_label.h"
#include "lvgl/lv_layout.h"
#include "lvgl/lv_line.h"
#include "lvgl/lv_obj.h"
#include "lvgl/lv_obj_event.h"
#include "lvgl/lv_obj_pos.h"
#include "lvgl/lv_obj_scroll.h"
#include "lvgl/lv_obj_tree.h"
#include "lvgl/lv_observer.h"
#include "lvgl/lv_sdl.h"
#include "lvgl/lv_slider.h"
#include "lvgl/lv_style.h"
#include "lvgl/lv_timer.h"
#include "lvgl/lv_types.h"

#ifdef __cplusplus
}
#endif

#endif /* QV_TOOLKIT_LVGL_H */
