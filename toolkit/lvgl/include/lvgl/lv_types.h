/* The basic types: colours, points, areas, sizes and the opaque handles.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_TYPES_H
#define QV_TOOLKIT_LVGL_LV_TYPES_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* Coordinates are signed 32-bit. The size macros below keep bit 29 as a flag, so plain pixel
   values stay between LV_COORD_MIN and LV_COORD_MAX (2^29 - 1). */
typedef int32_t lv_coord_t;
typedef int32_t lv_value_precise_t;
typedef uint8_t lv_opa_t;
typedef uint8_t lv_result_t;
typedef uint32_t lv_style_selector_t;
typedef uint32_t lv_part_t;
typedef uint16_t lv_state_t;
typedef uint32_t lv_obj_flag_t;
typedef uint8_t lv_align_t;
typedef uint8_t lv_text_align_t;
typedef uint8_t lv_border_side_t;
typedef uint8_t lv_layout_t;
typedef uint8_t lv_flex_flow_t;
typedef uint8_t lv_flex_align_t;
typedef uint8_t lv_grid_align_t;
typedef uint8_t lv_dir_t;
typedef uint8_t lv_scrollbar_mode_t;
typedef uint8_t lv_label_long_mode_t;
typedef uint8_t lv_anim_enable_t;
typedef uint8_t lv_arc_mode_t;
typedef uint8_t lv_slider_mode_t;
typedef uint8_t lv_indev_type_t;
typedef uint8_t lv_indev_state_t;
typedef uint8_t lv_indev_mode_t;
typedef uint32_t lv_event_code_t;
typedef uint32_t lv_key_t;

/* Failure is 0 and success is 1, so a result can be tested as a boolean. */
enum { LV_RESULT_INVALID = 0, LV_RESULT_OK = 1 };

/* Channels are stored blue, green, red, and lv_color_make and lv_color_hex reorder their red-first
   input to match. */
typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
} lv_color_t;

typedef struct {
    int32_t x;
    int32_t y;
} lv_point_t;

typedef struct {
    lv_value_precise_t x;
    lv_value_precise_t y;
} lv_point_precise_t;

typedef struct {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
} lv_area_t;

/* Each level is that percentage of 255, rounded down: 10% is 25.5, so LV_OPA_10 is 25. */
enum {
    LV_OPA_TRANSP = 0,
    LV_OPA_0 = 0,
    LV_OPA_10 = 25,
    LV_OPA_20 = 51,
    LV_OPA_30 = 76,
    LV_OPA_40 = 102,
    LV_OPA_50 = 127,
    LV_OPA_60 = 153,
    LV_OPA_70 = 178,
    LV_OPA_80 = 204,
    LV_OPA_90 = 229,
    LV_OPA_100 = 255,
    LV_OPA_COVER = 255
};

lv_color_t lv_color_hex(uint32_t rgb);
lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b);
lv_color_t lv_color_white(void);
lv_color_t lv_color_black(void);
uint32_t lv_color_to_u32(lv_color_t color); /* 0xFFRRGGBB */
bool lv_color_eq(lv_color_t a, lv_color_t b);
/* mix of 255 gives c1, 0 gives c2: c1 drawn at opacity mix over c2 */
lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix);

/* Sizes: plain pixels, percentages of the parent's content box, or content size. */
#define LV_COORD_MAX ((int32_t)((1 << 29) - 1))
#define LV_COORD_MIN (-LV_COORD_MAX)
/* This value carries the percentage flag, but its low part of 2001 is past the 2000 that
   LV_COORD_IS_PCT accepts, so it is never read as a percentage. */
#define LV_SIZE_CONTENT ((int32_t)((1 << 29) | 2001))
#define LV_PCT_FLAG (1 << 29)
/* A negative percentage is stored as 1000 minus the value. LV_PCT(-10) holds 1010 with the flag,
   and lv_pct_to_px turns 1010 back into -10. */
#define LV_PCT(x) ((int32_t)(((x) < 0 ? (1000 - (x)) : (x)) | LV_PCT_FLAG))
#define LV_RADIUS_CIRCLE 0x7FFF
int32_t lv_pct(int32_t x);
int32_t lv_pct_to_px(int32_t v, int32_t base);
/* True only when bit 29 is set, bit 30 is clear and the low part is at most 2000, which is what
   LV_PCT(-1000) yields. */
#define LV_COORD_IS_PCT(v) ((((v) & (3 << 29)) == LV_PCT_FLAG) && ((v) & ~LV_PCT_FLAG) <= 2000)

#define LV_ANIM_OFF 0
#define LV_ANIM_ON 1

/* lv_timer_handler returns this when no timer is active and no queued call waits. */
#define LV_NO_TIMER_READY 0xFFFFFFFFu

typedef struct lv_obj_t lv_obj_t;
typedef struct lv_display_t lv_display_t;
typedef struct lv_indev_t lv_indev_t;
typedef struct lv_group_t lv_group_t;
typedef struct lv_event_t lv_event_t;
typedef struct lv_event_dsc_t lv_event_dsc_t;
typedef struct lv_timer_t lv_timer_t;
typedef struct lv_observer_t lv_observer_t;
typedef struct lv_font_t lv_font_t;

#endif /* QV_TOOLKIT_LVGL_LV_TYPES_H */
