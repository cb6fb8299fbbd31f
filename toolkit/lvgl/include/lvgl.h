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

/* ------------------------------------------------------------------ basics */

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

enum { LV_RESULT_INVALID = 0, LV_RESULT_OK = 1 };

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
#define LV_SIZE_CONTENT ((int32_t)((1 << 29) | 2001))
#define LV_PCT_FLAG (1 << 29)
#define LV_PCT(x) ((int32_t)(((x) < 0 ? (1000 - (x)) : (x)) | LV_PCT_FLAG))
#define LV_RADIUS_CIRCLE 0x7FFF
int32_t lv_pct(int32_t x);
int32_t lv_pct_to_px(int32_t v, int32_t base);
#define LV_COORD_IS_PCT(v) ((((v) & (3 << 29)) == LV_PCT_FLAG) && ((v) & ~LV_PCT_FLAG) <= 2000)

#define LV_ANIM_OFF 0
#define LV_ANIM_ON 1

#define LV_NO_TIMER_READY 0xFFFFFFFFu

/* ------------------------------------------------------------ opaque types */

typedef struct lv_obj_t lv_obj_t;
typedef struct lv_display_t lv_display_t;
typedef struct lv_indev_t lv_indev_t;
typedef struct lv_group_t lv_group_t;
typedef struct lv_event_t lv_event_t;
typedef struct lv_event_dsc_t lv_event_dsc_t;
typedef struct lv_timer_t lv_timer_t;
typedef struct lv_observer_t lv_observer_t;
typedef struct lv_font_t lv_font_t;

/* -------------------------------------------------------------- core, tick */

void lv_init(void);
void lv_deinit(void);
bool lv_is_initialized(void);

typedef uint32_t (*lv_tick_get_cb_t)(void);
void lv_tick_inc(uint32_t tick_period);
uint32_t lv_tick_get(void);
uint32_t lv_tick_elaps(uint32_t prev_tick);
/* A clock for the tick; NULL goes back to the counter advanced by lv_tick_inc. */
void lv_tick_set_cb(lv_tick_get_cb_t cb);

/* ------------------------------------------------------------------ timers */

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

/* -------------------------------------------------------- observer subjects */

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

/* ------------------------------------------------------------------- fonts */

extern const lv_font_t lv_font_montserrat_8;
extern const lv_font_t lv_font_montserrat_14;
extern const lv_font_t lv_font_montserrat_20;
extern const lv_font_t lv_font_montserrat_26;

/* A font of `font_size` pixels over a TrueType file held in memory; the buffer must outlive
 * the font. NULL when the data is not a usable font. */
lv_font_t* lv_tiny_ttf_create_data(const void* data, size_t data_size, int32_t font_size);
lv_font_t* lv_tiny_ttf_create_file(const char* path, int32_t font_size);
void lv_tiny_ttf_destroy(lv_font_t* font);
int32_t lv_font_get_line_height(const lv_font_t* font);
const lv_font_t* lv_font_get_default(void);

typedef uint8_t lv_text_flag_t;
enum { LV_TEXT_FLAG_NONE = 0, LV_TEXT_FLAG_EXPAND = 1 };
void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag);

/* ----------------------------------------------------------------- objects */

enum {
    LV_PART_MAIN = 0x000000,
    LV_PART_SCROLLBAR = 0x010000,
    LV_PART_INDICATOR = 0x020000,
    LV_PART_KNOB = 0x030000,
    LV_PART_SELECTED = 0x040000,
    LV_PART_ITEMS = 0x050000,
    LV_PART_CURSOR = 0x060000,
    LV_PART_ANY = 0x0F0000
};

enum {
    LV_STATE_DEFAULT = 0x0000,
    LV_STATE_CHECKED = 0x0001,
    LV_STATE_FOCUSED = 0x0002,
    LV_STATE_FOCUS_KEY = 0x0004,
    LV_STATE_EDITED = 0x0008,
    LV_STATE_HOVERED = 0x0010,
    LV_STATE_PRESSED = 0x0020,
    LV_STATE_SCROLLED = 0x0040,
    LV_STATE_DISABLED = 0x0080,
    LV_STATE_ANY = 0xFFFF
};

enum {
    LV_OBJ_FLAG_HIDDEN = (1u << 0),
    LV_OBJ_FLAG_CLICKABLE = (1u << 1),
    LV_OBJ_FLAG_CLICK_FOCUSABLE = (1u << 2),
    LV_OBJ_FLAG_CHECKABLE = (1u << 3),
    LV_OBJ_FLAG_SCROLLABLE = (1u << 4),
    LV_OBJ_FLAG_SCROLL_ELASTIC = (1u << 5),
    LV_OBJ_FLAG_SCROLL_MOMENTUM = (1u << 6),
    LV_OBJ_FLAG_SCROLL_ONE = (1u << 7),
    LV_OBJ_FLAG_SCROLL_CHAIN_HOR = (1u << 8),
    LV_OBJ_FLAG_SCROLL_CHAIN_VER = (1u << 9),
    LV_OBJ_FLAG_SCROLL_CHAIN = (3u << 8),
    LV_OBJ_FLAG_SCROLL_ON_FOCUS = (1u << 10),
    LV_OBJ_FLAG_SCROLL_WITH_ARROW = (1u << 11),
    LV_OBJ_FLAG_SNAPPABLE = (1u << 12),
    LV_OBJ_FLAG_PRESS_LOCK = (1u << 13),
    LV_OBJ_FLAG_EVENT_BUBBLE = (1u << 14),
    LV_OBJ_FLAG_GESTURE_BUBBLE = (1u << 15),
    LV_OBJ_FLAG_ADV_HITTEST = (1u << 16),
    LV_OBJ_FLAG_IGNORE_LAYOUT = (1u << 17),
    LV_OBJ_FLAG_FLOATING = (1u << 18),
    LV_OBJ_FLAG_SEND_DRAW_TASK_EVENTS = (1u << 19),
    LV_OBJ_FLAG_OVERFLOW_VISIBLE = (1u << 20),
    LV_OBJ_FLAG_FLEX_IN_NEW_TRACK = (1u << 21)
};

enum {
    LV_ALIGN_DEFAULT = 0,
    LV_ALIGN_TOP_LEFT,
    LV_ALIGN_TOP_MID,
    LV_ALIGN_TOP_RIGHT,
    LV_ALIGN_BOTTOM_LEFT,
    LV_ALIGN_BOTTOM_MID,
    LV_ALIGN_BOTTOM_RIGHT,
    LV_ALIGN_LEFT_MID,
    LV_ALIGN_RIGHT_MID,
    LV_ALIGN_CENTER,
    LV_ALIGN_OUT_TOP_LEFT,
    LV_ALIGN_OUT_TOP_MID,
    LV_ALIGN_OUT_TOP_RIGHT,
    LV_ALIGN_OUT_BOTTOM_LEFT,
    LV_ALIGN_OUT_BOTTOM_MID,
    LV_ALIGN_OUT_BOTTOM_RIGHT,
    LV_ALIGN_OUT_LEFT_TOP,
    LV_ALIGN_OUT_LEFT_MID,
    LV_ALIGN_OUT_LEFT_BOTTOM,
    LV_ALIGN_OUT_RIGHT_TOP,
    LV_ALIGN_OUT_RIGHT_MID,
    LV_ALIGN_OUT_RIGHT_BOTTOM
};

enum {
    LV_DIR_NONE = 0,
    LV_DIR_LEFT = 1,
    LV_DIR_RIGHT = 2,
    LV_DIR_TOP = 4,
    LV_DIR_BOTTOM = 8,
    LV_DIR_HOR = 3,
    LV_DIR_VER = 12,
    LV_DIR_ALL = 15
};

enum { LV_SCROLLBAR_MODE_OFF = 0, LV_SCROLLBAR_MODE_ON, LV_SCROLLBAR_MODE_ACTIVE, LV_SCROLLBAR_MODE_AUTO };

/* A screen is an object created with a NULL parent. */
lv_obj_t* lv_obj_create(lv_obj_t* parent);
/* Deletes the object and its children; each gets LV_EVENT_DELETE (children first). */
void lv_obj_delete(lv_obj_t* obj);
void lv_obj_delete_async(lv_obj_t* obj);
void lv_obj_clean(lv_obj_t* obj);
bool lv_obj_is_valid(const lv_obj_t* obj);

void lv_obj_set_user_data(lv_obj_t* obj, void* user_data);
void* lv_obj_get_user_data(lv_obj_t* obj);

void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_set_flag(lv_obj_t* obj, lv_obj_flag_t f, bool v);
bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_add_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool v);
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state);
lv_state_t lv_obj_get_state(const lv_obj_t* obj);

/* Tree */
lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj);
lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj);
lv_display_t* lv_obj_get_display(const lv_obj_t* obj);
/* A negative index counts from the end (-1 is the last child). NULL when out of range. */
lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx);
uint32_t lv_obj_get_child_count(const lv_obj_t* obj);
int32_t lv_obj_get_index(const lv_obj_t* obj);
void lv_obj_set_parent(lv_obj_t* obj, lv_obj_t* parent);
void lv_obj_move_foreground(lv_obj_t* obj);
void lv_obj_move_background(lv_obj_t* obj);
void lv_obj_move_to_index(lv_obj_t* obj, int32_t index);
void lv_obj_swap(lv_obj_t* obj1, lv_obj_t* obj2);

/* Position and size */
void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y);
void lv_obj_set_x(lv_obj_t* obj, int32_t x);
void lv_obj_set_y(lv_obj_t* obj, int32_t y);
void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h);
void lv_obj_set_width(lv_obj_t* obj, int32_t w);
void lv_obj_set_height(lv_obj_t* obj, int32_t h);
void lv_obj_set_content_width(lv_obj_t* obj, int32_t w);
void lv_obj_set_content_height(lv_obj_t* obj, int32_t h);
void lv_obj_set_align(lv_obj_t* obj, lv_align_t align);
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs);
/* base NULL means the parent. Placed once, from the current coordinates of base. */
void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs, int32_t y_ofs);
void lv_obj_center(lv_obj_t* obj);
/* Brings layout and coordinates of the whole screen up to date. */
void lv_obj_update_layout(const lv_obj_t* obj);
void lv_obj_mark_layout_as_dirty(lv_obj_t* obj);
/* The getters bring the layout up to date first. x and y are relative to the parent's content box. */
int32_t lv_obj_get_x(const lv_obj_t* obj);
int32_t lv_obj_get_y(const lv_obj_t* obj);
int32_t lv_obj_get_x2(const lv_obj_t* obj);
int32_t lv_obj_get_y2(const lv_obj_t* obj);
int32_t lv_obj_get_x_aligned(const lv_obj_t* obj);
int32_t lv_obj_get_y_aligned(const lv_obj_t* obj);
int32_t lv_obj_get_width(const lv_obj_t* obj);
int32_t lv_obj_get_height(const lv_obj_t* obj);
int32_t lv_obj_get_content_width(const lv_obj_t* obj);
int32_t lv_obj_get_content_height(const lv_obj_t* obj);
int32_t lv_obj_get_self_width(const lv_obj_t* obj);
int32_t lv_obj_get_self_height(const lv_obj_t* obj);
/* Absolute coordinates on the display (inclusive corners). */
void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords);
void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area);
bool lv_obj_hit_test(lv_obj_t* obj, const lv_point_t* point);
void lv_obj_invalidate(const lv_obj_t* obj);
bool lv_obj_is_visible(const lv_obj_t* obj);

/* Scrolling is not animated or dragged; the flag and the mode are stored. */
void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode);
void lv_obj_set_scroll_dir(lv_obj_t* obj, lv_dir_t dir);
void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim);
void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t anim);
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj);

/* ------------------------------------------------------------------ events */

enum {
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
    LV_EVENT_PREPROCESS = 0x8000
};

typedef void (*lv_event_cb_t)(lv_event_t* e);

/* Events do not bubble to parents. */
lv_event_dsc_t* lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb, lv_event_code_t filter, void* user_data);
bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb);
uint32_t lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t event_cb, void* user_data);
bool lv_obj_remove_event_dsc(lv_obj_t* obj, lv_event_dsc_t* dsc);
uint32_t lv_obj_get_event_count(lv_obj_t* obj);
lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t event_code, void* param);

lv_event_code_t lv_event_get_code(lv_event_t* e);
void* lv_event_get_target(lv_event_t* e);
void* lv_event_get_current_target(lv_event_t* e);
lv_obj_t* lv_event_get_target_obj(lv_event_t* e);
lv_obj_t* lv_event_get_current_target_obj(lv_event_t* e);
void* lv_event_get_user_data(lv_event_t* e);
void* lv_event_get_param(lv_event_t* e);
/* The key of an LV_EVENT_KEY, 0 otherwise. */
uint32_t lv_event_get_key(lv_event_t* e);
/* The input device behind a pointer or key event; NULL for other events. */
lv_indev_t* lv_event_get_indev(lv_event_t* e);
void lv_event_stop_processing(lv_event_t* e);
void lv_event_stop_bubbling(lv_event_t* e);

/* ------------------------------------------------------------------ styles */

typedef enum {
    LV_STYLE_PROP_INV = 0,
    LV_STYLE_WIDTH,
    LV_STYLE_HEIGHT,
    LV_STYLE_MIN_WIDTH,
    LV_STYLE_MAX_WIDTH,
    LV_STYLE_MIN_HEIGHT,
    LV_STYLE_MAX_HEIGHT,
    LV_STYLE_X,
    LV_STYLE_Y,
    LV_STYLE_ALIGN,
    LV_STYLE_PAD_TOP,
    LV_STYLE_PAD_BOTTOM,
    LV_STYLE_PAD_LEFT,
    LV_STYLE_PAD_RIGHT,
    LV_STYLE_PAD_ROW,
    LV_STYLE_PAD_COLUMN,
    LV_STYLE_BG_COLOR,
    LV_STYLE_BG_OPA,
    LV_STYLE_BORDER_COLOR,
    LV_STYLE_BORDER_OPA,
    LV_STYLE_BORDER_WIDTH,
    LV_STYLE_BORDER_SIDE,
    LV_STYLE_OUTLINE_WIDTH,
    LV_STYLE_OUTLINE_COLOR,
    LV_STYLE_OUTLINE_OPA,
    LV_STYLE_OUTLINE_PAD,
    LV_STYLE_SHADOW_WIDTH,
    LV_STYLE_SHADOW_OFFSET_X,
    LV_STYLE_SHADOW_OFFSET_Y,
    LV_STYLE_SHADOW_SPREAD,
    LV_STYLE_SHADOW_COLOR,
    LV_STYLE_SHADOW_OPA,
    LV_STYLE_LINE_WIDTH,
    LV_STYLE_LINE_COLOR,
    LV_STYLE_LINE_OPA,
    LV_STYLE_LINE_ROUNDED,
    LV_STYLE_ARC_WIDTH,
    LV_STYLE_ARC_COLOR,
    LV_STYLE_ARC_OPA,
    LV_STYLE_ARC_ROUNDED,
    LV_STYLE_TEXT_COLOR,
    LV_STYLE_TEXT_OPA,
    LV_STYLE_TEXT_FONT,
    LV_STYLE_TEXT_LETTER_SPACE,
    LV_STYLE_TEXT_LINE_SPACE,
    LV_STYLE_TEXT_ALIGN,
    LV_STYLE_RADIUS,
    LV_STYLE_CLIP_CORNER,
    LV_STYLE_OPA,
    LV_STYLE_TRANSFORM_PIVOT_X,
    LV_STYLE_TRANSFORM_PIVOT_Y,
    LV_STYLE_TRANSFORM_ROTATION,
    LV_STYLE_LAYOUT,
    LV_STYLE_FLEX_FLOW,
    LV_STYLE_FLEX_MAIN_PLACE,
    LV_STYLE_FLEX_CROSS_PLACE,
    LV_STYLE_FLEX_TRACK_PLACE,
    LV_STYLE_FLEX_GROW,
    LV_STYLE_GRID_COLUMN_DSC_ARRAY,
    LV_STYLE_GRID_ROW_DSC_ARRAY,
    LV_STYLE_GRID_COLUMN_ALIGN,
    LV_STYLE_GRID_ROW_ALIGN,
    LV_STYLE_GRID_CELL_COLUMN_POS,
    LV_STYLE_GRID_CELL_COLUMN_SPAN,
    LV_STYLE_GRID_CELL_X_ALIGN,
    LV_STYLE_GRID_CELL_ROW_POS,
    LV_STYLE_GRID_CELL_ROW_SPAN,
    LV_STYLE_GRID_CELL_Y_ALIGN,
    LV_STYLE_PROP_COUNT
} lv_style_prop_t;

typedef union {
    int32_t num;
    const void* ptr;
    lv_color_t color;
} lv_style_value_t;

/* Plain data; lv_style_init before use, lv_style_reset to free its storage. */
typedef struct {
    void* props;
    uint32_t prop_cnt;
    uint32_t prop_cap;
} lv_style_t;

void lv_style_init(lv_style_t* style);
void lv_style_reset(lv_style_t* style);
void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value);
bool lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value);
bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop);

/* Later styles win over earlier ones; local properties win over both. */
void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
bool lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
/* Removes every style, the theme's included. */
void lv_obj_remove_style_all(lv_obj_t* obj);
void lv_obj_report_style_change(lv_style_t* style);
void lv_obj_refresh_style(lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);
void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector);
bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_selector_t selector);
lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);

enum {
    LV_BORDER_SIDE_NONE = 0,
    LV_BORDER_SIDE_BOTTOM = 1,
    LV_BORDER_SIDE_TOP = 2,
    LV_BORDER_SIDE_LEFT = 4,
    LV_BORDER_SIDE_RIGHT = 8,
    LV_BORDER_SIDE_FULL = 15,
    LV_BORDER_SIDE_INTERNAL = 16
};
enum { LV_TEXT_ALIGN_AUTO = 0, LV_TEXT_ALIGN_LEFT, LV_TEXT_ALIGN_CENTER, LV_TEXT_ALIGN_RIGHT };

/* Every style property with a typed setter and getter: PROPERTY(name, PROP, type). */
#define QV_LV_STYLE_PROPERTIES(PROPERTY)                                                                               \
    PROPERTY(width, WIDTH, int32_t)                                                                                    \
    PROPERTY(height, HEIGHT, int32_t)                                                                                  \
    PROPERTY(min_width, MIN_WIDTH, int32_t)                                                                            \
    PROPERTY(max_width, MAX_WIDTH, int32_t)                                                                            \
    PROPERTY(min_height, MIN_HEIGHT, int32_t)                                                                          \
    PROPERTY(max_height, MAX_HEIGHT, int32_t)                                                                          \
    PROPERTY(x, X, int32_t)                                                                                            \
    PROPERTY(y, Y, int32_t)                                                                                            \
    PROPERTY(align, ALIGN, lv_align_t)                                                                                 \
    PROPERTY(pad_top, PAD_TOP, int32_t)                                                                                \
    PROPERTY(pad_bottom, PAD_BOTTOM, int32_t)                                                                          \
    PROPERTY(pad_left, PAD_LEFT, int32_t)                                                                              \
    PROPERTY(pad_right, PAD_RIGHT, int32_t)                                                                            \
    PROPERTY(pad_row, PAD_ROW, int32_t)                                                                                \
    PROPERTY(pad_column, PAD_COLUMN, int32_t)                                                                          \
    PROPERTY(bg_color, BG_COLOR, lv_color_t)                                                                           \
    PROPERTY(bg_opa, BG_OPA, lv_opa_t)                                                                                 \
    PROPERTY(border_color, BORDER_COLOR, lv_color_t)                                                                   \
    PROPERTY(border_opa, BORDER_OPA, lv_opa_t)                                                                         \
    PROPERTY(border_width, BORDER_WIDTH, int32_t)                                                                      \
    PROPERTY(border_side, BORDER_SIDE, lv_border_side_t)                                                               \
    PROPERTY(outline_width, OUTLINE_WIDTH, int32_t)                                                                    \
    PROPERTY(outline_color, OUTLINE_COLOR, lv_color_t)                                                                 \
    PROPERTY(outline_opa, OUTLINE_OPA, lv_opa_t)                                                                       \
    PROPERTY(outline_pad, OUTLINE_PAD, int32_t)                                                                        \
    PROPERTY(shadow_width, SHADOW_WIDTH, int32_t)                                                                      \
    PROPERTY(shadow_offset_x, SHADOW_OFFSET_X, int32_t)                                                                \
    PROPERTY(shadow_offset_y, SHADOW_OFFSET_Y, int32_t)                                                                \
    PROPERTY(shadow_spread, SHADOW_SPREAD, int32_t)                                                                    \
    PROPERTY(shadow_color, SHADOW_COLOR, lv_color_t)                                                                   \
    PROPERTY(shadow_opa, SHADOW_OPA, lv_opa_t)                                                                         \
    PROPERTY(line_width, LINE_WIDTH, int32_t)                                                                          \
    PROPERTY(line_color, LINE_COLOR, lv_color_t)                                                                       \
    PROPERTY(line_opa, LINE_OPA, lv_opa_t)                                                                             \
    PROPERTY(line_rounded, LINE_ROUNDED, bool)                                                                         \
    PROPERTY(arc_width, ARC_WIDTH, int32_t)                                                                            \
    PROPERTY(arc_color, ARC_COLOR, lv_color_t)                                                                         \
    PROPERTY(arc_opa, ARC_OPA, lv_opa_t)                                                                               \
    PROPERTY(arc_rounded, ARC_ROUNDED, bool)                                                                           \
    PROPERTY(text_color, TEXT_COLOR, lv_color_t)                                                                       \
    PROPERTY(text_opa, TEXT_OPA, lv_opa_t)                                                                             \
    PROPERTY(text_font, TEXT_FONT, const lv_font_t*)                                                                   \
    PROPERTY(text_letter_space, TEXT_LETTER_SPACE, int32_t)                                                            \
    PROPERTY(text_line_space, TEXT_LINE_SPACE, int32_t)                                                                \
    PROPERTY(text_align, TEXT_ALIGN, lv_text_align_t)                                                                  \
    PROPERTY(radius, RADIUS, int32_t)                                                                                  \
    PROPERTY(clip_corner, CLIP_CORNER, bool)                                                                           \
    PROPERTY(opa, OPA, lv_opa_t)                                                                                       \
    PROPERTY(transform_pivot_x, TRANSFORM_PIVOT_X, int32_t)                                                            \
    PROPERTY(transform_pivot_y, TRANSFORM_PIVOT_Y, int32_t)                                                            \
    PROPERTY(transform_rotation, TRANSFORM_ROTATION, int32_t)                                                          \
    PROPERTY(layout, LAYOUT, lv_layout_t)                                                                              \
    PROPERTY(flex_flow, FLEX_FLOW, lv_flex_flow_t)                                                                     \
    PROPERTY(flex_main_place, FLEX_MAIN_PLACE, lv_flex_align_t)                                                        \
    PROPERTY(flex_cross_place, FLEX_CROSS_PLACE, lv_flex_align_t)                                                      \
    PROPERTY(flex_track_place, FLEX_TRACK_PLACE, lv_flex_align_t)                                                      \
    PROPERTY(flex_grow, FLEX_GROW, uint8_t)                                                                            \
    PROPERTY(grid_column_dsc_array, GRID_COLUMN_DSC_ARRAY, const int32_t*)                                             \
    PROPERTY(grid_row_dsc_array, GRID_ROW_DSC_ARRAY, const int32_t*)                                                   \
    PROPERTY(grid_column_align, GRID_COLUMN_ALIGN, lv_grid_align_t)                                                    \
    PROPERTY(grid_row_align, GRID_ROW_ALIGN, lv_grid_align_t)                                                          \
    PROPERTY(grid_cell_column_pos, GRID_CELL_COLUMN_POS, int32_t)                                                      \
    PROPERTY(grid_cell_column_span, GRID_CELL_COLUMN_SPAN, int32_t)                                                    \
    PROPERTY(grid_cell_x_align, GRID_CELL_X_ALIGN, lv_grid_align_t)                                                    \
    PROPERTY(grid_cell_row_pos, GRID_CELL_ROW_POS, int32_t)                                                            \
    PROPERTY(grid_cell_row_span, GRID_CELL_ROW_SPAN, int32_t)                                                          \
    PROPERTY(grid_cell_y_align, GRID_CELL_Y_ALIGN, lv_grid_align_t)

/* Setters of one property, for local styles (obj, value, selector) and style objects (style, value). */
#define QV_LV_STYLE_PROP_NUM(name, PROP, type)                                                                         \
    void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector);                             \
    void lv_style_set_##name(lv_style_t* style, type value);                                                           \
    type lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part);

QV_LV_STYLE_PROPERTIES(QV_LV_STYLE_PROP_NUM)

/* Shorthands */
void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_gap(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_size(lv_obj_t* obj, int32_t width, int32_t height, lv_style_selector_t selector);
void lv_style_set_pad_all(lv_style_t* style, int32_t value);
void lv_style_set_pad_hor(lv_style_t* style, int32_t value);
void lv_style_set_pad_ver(lv_style_t* style, int32_t value);
void lv_style_set_pad_gap(lv_style_t* style, int32_t value);
void lv_style_set_size(lv_style_t* style, int32_t width, int32_t height);

/* ----------------------------------------------------------------- layouts */

enum { LV_LAYOUT_NONE = 0, LV_LAYOUT_FLEX, LV_LAYOUT_GRID };

#define LV_FLEX_WRAP (1 << 2)
#define LV_FLEX_REVERSE (1 << 3)
#define LV_FLEX_COLUMN (1 << 0)
enum {
    LV_FLEX_FLOW_ROW = 0,
    LV_FLEX_FLOW_COLUMN = LV_FLEX_COLUMN,
    LV_FLEX_FLOW_ROW_WRAP = LV_FLEX_WRAP,
    LV_FLEX_FLOW_ROW_REVERSE = LV_FLEX_REVERSE,
    LV_FLEX_FLOW_ROW_WRAP_REVERSE = LV_FLEX_WRAP | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP = LV_FLEX_COLUMN | LV_FLEX_WRAP,
    LV_FLEX_FLOW_COLUMN_REVERSE = LV_FLEX_COLUMN | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP_REVERSE = LV_FLEX_COLUMN | LV_FLEX_WRAP | LV_FLEX_REVERSE
};

enum {
    LV_FLEX_ALIGN_START = 0,
    LV_FLEX_ALIGN_END,
    LV_FLEX_ALIGN_CENTER,
    LV_FLEX_ALIGN_SPACE_EVENLY,
    LV_FLEX_ALIGN_SPACE_AROUND,
    LV_FLEX_ALIGN_SPACE_BETWEEN
};

void lv_obj_set_layout(lv_obj_t* obj, lv_layout_t layout);
void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow);
void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_cross_place);
void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow);

enum {
    LV_GRID_ALIGN_START = 0,
    LV_GRID_ALIGN_CENTER,
    LV_GRID_ALIGN_END,
    LV_GRID_ALIGN_STRETCH,
    LV_GRID_ALIGN_SPACE_EVENLY,
    LV_GRID_ALIGN_SPACE_AROUND,
    LV_GRID_ALIGN_SPACE_BETWEEN
};
#define LV_GRID_FR(x) (LV_COORD_MAX - 100 + (x))
#define LV_GRID_CONTENT (LV_COORD_MAX - 101)
#define LV_GRID_TEMPLATE_LAST (LV_COORD_MAX)

/* The arrays end with LV_GRID_TEMPLATE_LAST and must outlive the object. */
void lv_obj_set_grid_dsc_array(lv_obj_t* obj, const int32_t col_dsc[], const int32_t row_dsc[]);
void lv_obj_set_grid_align(lv_obj_t* obj, lv_grid_align_t column_align, lv_grid_align_t row_align);
void lv_obj_set_grid_cell(lv_obj_t* obj, lv_grid_align_t column_align, int32_t col_pos, int32_t col_span,
                          lv_grid_align_t row_align, int32_t row_pos, int32_t row_span);

/* ----------------------------------------------------------------- display */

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

/* ------------------------------------------------------------------ groups */

lv_group_t* lv_group_create(void);
void lv_group_delete(lv_group_t* group);
void lv_group_set_default(lv_group_t* group);
lv_group_t* lv_group_get_default(void);
void lv_group_add_obj(lv_group_t* group, lv_obj_t* obj);
void lv_group_remove_obj(lv_obj_t* obj);
void lv_group_remove_all_objs(lv_group_t* group);
void lv_group_focus_obj(lv_obj_t* obj);
void lv_group_focus_next(lv_group_t* group);
void lv_group_focus_prev(lv_group_t* group);
lv_obj_t* lv_group_get_focused(const lv_group_t* group);
uint32_t lv_group_get_obj_count(lv_group_t* group);
lv_group_t* lv_obj_get_group(const lv_obj_t* obj);
lv_result_t lv_group_send_data(lv_group_t* group, uint32_t c);

/* ---------------------------------------------------------- input devices */

enum {
    LV_INDEV_TYPE_NONE = 0,
    LV_INDEV_TYPE_POINTER,
    LV_INDEV_TYPE_KEYPAD,
    LV_INDEV_TYPE_BUTTON,
    LV_INDEV_TYPE_ENCODER
};
enum { LV_INDEV_STATE_RELEASED = 0, LV_INDEV_STATE_PRESSED };
enum { LV_INDEV_MODE_NONE = 0, LV_INDEV_MODE_TIMER, LV_INDEV_MODE_EVENT };

enum {
    LV_KEY_UP = 17,
    LV_KEY_DOWN = 18,
    LV_KEY_RIGHT = 19,
    LV_KEY_LEFT = 20,
    LV_KEY_ESC = 27,
    LV_KEY_DEL = 127,
    LV_KEY_BACKSPACE = 8,
    LV_KEY_ENTER = 10,
    LV_KEY_NEXT = 9,
    LV_KEY_PREV = 11,
    LV_KEY_HOME = 2,
    LV_KEY_END = 3
};

typedef struct {
    lv_point_t point;
    uint32_t key;
    uint32_t btn_id;
    int16_t enc_diff;
    lv_indev_state_t state;
    bool continue_reading;
} lv_indev_data_t;

typedef void (*lv_indev_read_cb_t)(lv_indev_t* indev, lv_indev_data_t* data);

lv_indev_t* lv_indev_create(void);
void lv_indev_delete(lv_indev_t* indev);
lv_indev_t* lv_indev_get_next(lv_indev_t* indev);
void lv_indev_set_type(lv_indev_t* indev, lv_indev_type_t type);
lv_indev_type_t lv_indev_get_type(const lv_indev_t* indev);
void lv_indev_set_read_cb(lv_indev_t* indev, lv_indev_read_cb_t read_cb);
lv_indev_read_cb_t lv_indev_get_read_cb(lv_indev_t* indev);
void lv_indev_set_user_data(lv_indev_t* indev, void* user_data);
void* lv_indev_get_user_data(const lv_indev_t* indev);
void lv_indev_set_driver_data(lv_indev_t* indev, void* driver_data);
void* lv_indev_get_driver_data(const lv_indev_t* indev);
/* In event mode the device is read only through lv_indev_read; in timer mode every 33 ms. */
void lv_indev_set_mode(lv_indev_t* indev, lv_indev_mode_t mode);
lv_indev_mode_t lv_indev_get_mode(const lv_indev_t* indev);
void lv_indev_set_display(lv_indev_t* indev, lv_display_t* disp);
lv_display_t* lv_indev_get_display(const lv_indev_t* indev);
void lv_indev_set_group(lv_indev_t* indev, lv_group_t* group);
lv_group_t* lv_indev_get_group(const lv_indev_t* indev);
/* Reads the device until it has nothing more and runs the resulting events. */
void lv_indev_read(lv_indev_t* indev);
/* The device being processed, NULL outside input processing. */
lv_indev_t* lv_indev_active(void);
void lv_indev_get_point(const lv_indev_t* indev, lv_point_t* point);
uint32_t lv_indev_get_key(const lv_indev_t* indev);
lv_indev_state_t lv_indev_get_state(const lv_indev_t* indev);
lv_obj_t* lv_indev_get_active_obj(void);
void lv_indev_reset(lv_indev_t* indev, lv_obj_t* obj);
void lv_indev_add_event_cb(lv_indev_t* indev, lv_event_cb_t event_cb, lv_event_code_t filter, void* user_data);
lv_timer_t* lv_indev_get_read_timer(lv_indev_t* indev);

/* ----------------------------------------------------------------- widgets */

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

/* Line: keeps a pointer to the points, which must outlive it. */
lv_obj_t* lv_line_create(lv_obj_t* parent);
void lv_line_set_points(lv_obj_t* obj, const lv_point_precise_t points[], uint32_t point_num);
uint32_t lv_line_get_point_count(lv_obj_t* obj);

/* Dropdown: options separated by '\n'; a list opens on click and closes on a choice or an outside click. */
enum { LV_DROPDOWN_POS_LAST = 0xFFFF };
lv_obj_t* lv_dropdown_create(lv_obj_t* parent);
void lv_dropdown_set_options(lv_obj_t* obj, const char* options);
void lv_dropdown_set_options_static(lv_obj_t* obj, const char* options);
void lv_dropdown_add_option(lv_obj_t* obj, const char* option, uint32_t pos);
void lv_dropdown_clear_options(lv_obj_t* obj);
const char* lv_dropdown_get_options(const lv_obj_t* obj);
void lv_dropdown_set_selected(lv_obj_t* obj, uint32_t sel_opt);
uint32_t lv_dropdown_get_selected(const lv_obj_t* obj);
uint32_t lv_dropdown_get_option_count(const lv_obj_t* obj);
void lv_dropdown_get_selected_str(const lv_obj_t* obj, char* buf, uint32_t buf_size);
int32_t lv_dropdown_get_option_index(lv_obj_t* obj, const char* option);
void lv_dropdown_set_text(lv_obj_t* obj, const char* text);
void lv_dropdown_set_dir(lv_obj_t* obj, lv_dir_t dir);
void lv_dropdown_set_symbol(lv_obj_t* obj, const void* symbol);
void lv_dropdown_open(lv_obj_t* dropdown_obj);
void lv_dropdown_close(lv_obj_t* obj);
bool lv_dropdown_is_open(lv_obj_t* obj);
/* The popup list object (exists while open), NULL when closed. */
lv_obj_t* lv_dropdown_get_list(lv_obj_t* obj);

/* Arc: angles in degrees, 0 at 3 o'clock, clockwise. */
enum { LV_ARC_MODE_NORMAL = 0, LV_ARC_MODE_SYMMETRICAL, LV_ARC_MODE_REVERSE };
lv_obj_t* lv_arc_create(lv_obj_t* parent);
void lv_arc_set_start_angle(lv_obj_t* obj, lv_value_precise_t start);
void lv_arc_set_end_angle(lv_obj_t* obj, lv_value_precise_t end);
void lv_arc_set_angles(lv_obj_t* obj, lv_value_precise_t start, lv_value_precise_t end);
void lv_arc_set_bg_start_angle(lv_obj_t* obj, lv_value_precise_t start);
void lv_arc_set_bg_end_angle(lv_obj_t* obj, lv_value_precise_t end);
void lv_arc_set_bg_angles(lv_obj_t* obj, lv_value_precise_t start, lv_value_precise_t end);
void lv_arc_set_rotation(lv_obj_t* obj, int32_t rotation);
void lv_arc_set_mode(lv_obj_t* obj, lv_arc_mode_t type);
void lv_arc_set_value(lv_obj_t* obj, int32_t value);
void lv_arc_set_range(lv_obj_t* obj, int32_t min, int32_t max);
int32_t lv_arc_get_value(const lv_obj_t* obj);
int32_t lv_arc_get_min_value(const lv_obj_t* obj);
int32_t lv_arc_get_max_value(const lv_obj_t* obj);
lv_value_precise_t lv_arc_get_angle_start(lv_obj_t* obj);
lv_value_precise_t lv_arc_get_angle_end(lv_obj_t* obj);
lv_value_precise_t lv_arc_get_bg_angle_start(lv_obj_t* obj);
lv_value_precise_t lv_arc_get_bg_angle_end(lv_obj_t* obj);
int32_t lv_arc_get_rotation(const lv_obj_t* obj);
/* Centres obj on the arc's middle line at the angle of the current value, offset outwards by r_offset. */
void lv_arc_align_obj_to_angle(const lv_obj_t* obj, lv_obj_t* obj_to_align, int32_t r_offset);
void lv_arc_rotate_obj_to_angle(const lv_obj_t* obj, lv_obj_t* obj_to_rotate, int32_t r_offset);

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

/* ------------------------------------------------------------- SDL driver */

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

#ifdef __cplusplus
}
#endif

#endif /* QV_TOOLKIT_LVGL_H */
