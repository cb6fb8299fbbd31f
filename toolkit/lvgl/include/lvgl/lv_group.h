/* Focus groups.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_GROUP_H
#define QV_TOOLKIT_LVGL_LV_GROUP_H

#include "lv_types.h"

/* Objects join a group with lv_group_add_obj; lv_group_send_data hands a key code to the group's
   focused object, and lv_group_focus_next and lv_group_focus_prev move that focus between the
   members. */
lv_group_t* lv_group_create(void);
void lv_group_delete(lv_group_t* group);
void lv_group_set_default(lv_group_t* group);
lv_group_t* lv_group_get_default(void);
void lv_group_add_obj(lv_group_t* group, lv_obj_t* obj);
/* Takes only the object, since an object belongs to at most one group, the one lv_obj_get_group
   returns. */
void lv_group_remove_obj(lv_obj_t* obj);
void lv_group_remove_all_objs(lv_group_t* group);
void lv_group_focus_obj(lv_obj_t* obj);
void lv_group_focus_next(lv_group_t* group);
void lv_group_focus_prev(lv_group_t* group);
lv_obj_t* lv_group_get_focused(const lv_group_t* group);
uint32_t lv_group_get_obj_count(lv_group_t* group);
lv_group_t* lv_obj_get_group(const lv_obj_t* obj);
lv_result_t lv_group_send_data(lv_group_t* group, uint32_t c);

#endif /* QV_TOOLKIT_LVGL_LV_GROUP_H */
