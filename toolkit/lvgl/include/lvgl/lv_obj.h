/* Objects: creation, deletion, user data, flags and states.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_OBJ_H
#define QV_TOOLKIT_LVGL_LV_OBJ_H

#include "lv_types.h"

/* Parts occupy bits 16 to 19 and states the low 16 bits, so one of each ORs into a selector
   without overlap. For example, LV_PART_INDICATOR | LV_STATE_PRESSED is 0x020020. LV_PART_ANY sets
   all four part bits. */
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

/* Each state is its own bit, so an object can hold several at once, such as FOCUSED | PRESSED =
   0x0022. LV_STATE_ANY covers all 16 state bits. */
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

/* Each flag is a single bit from 0 to 21 of one mask. The exception is SCROLL_CHAIN, which is 3 <<
   8 and covers both chain bits, so adding it sets SCROLL_CHAIN_HOR and SCROLL_CHAIN_VER together. */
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

/* After DEFAULT (0), the values 1 to 9 place the object inside its base, and the OUT_* values 10
   to 21 place it outside one of the base's edges. */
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

/* Each side is one bit, and the wider directions are ORs of them: HOR is LEFT|RIGHT = 3, VER is
   TOP|BOTTOM = 12 and ALL is 15. */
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
/* Deletion is deferred, so an object can request its own deletion from inside one of its event
   callbacks. */
void lv_obj_delete_async(lv_obj_t* obj);
/* Deletes the children of obj but keeps obj itself. */
void lv_obj_clean(lv_obj_t* obj);
bool lv_obj_is_valid(const lv_obj_t* obj);

void lv_obj_set_user_data(lv_obj_t* obj, void* user_data);
void* lv_obj_get_user_data(lv_obj_t* obj);

void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f);
/* Adds f when v is true and removes it when v is false; lv_obj_set_state works the same way with
   states. */
void lv_obj_set_flag(lv_obj_t* obj, lv_obj_flag_t f, bool v);
bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_add_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool v);
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state);
lv_state_t lv_obj_get_state(const lv_obj_t* obj);

void lv_obj_invalidate(const lv_obj_t* obj);
bool lv_obj_is_visible(const lv_obj_t* obj);

#endif /* QV_TOOLKIT_LVGL_LV_OBJ_H */
