/* The object tree.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_OBJ_TREE_H
#define QV_TOOLKIT_LVGL_LV_OBJ_TREE_H

#include "lv_types.h"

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

#endif /* QV_TOOLKIT_LVGL_LV_OBJ_TREE_H */
