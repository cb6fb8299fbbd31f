// Objects: the base class, user data, flags, states and visibility.

#include "Internal.hpp"

namespace Toolkit {

namespace {

// The flags every plain object starts with. createObject copies its class's default flags and adds
// PRESS_LOCK when the object has a parent.
constexpr uint32_t kObjFlags = LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_CLICK_FOCUSABLE | LV_OBJ_FLAG_SCROLLABLE
    | LV_OBJ_FLAG_SCROLL_ELASTIC | LV_OBJ_FLAG_SCROLL_MOMENTUM | LV_OBJ_FLAG_SCROLL_WITH_ARROW | LV_OBJ_FLAG_SNAPPABLE;

} // namespace

// The class that lv_obj_create hands to createObject, carrying kObjFlags and the name lv_obj.
const ObjClass objClass{nullptr, nullptr, nullptr, nullptr, "lv_obj", 130, 130, kObjFlags, nullptr, nullptr};

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

lv_obj_t* lv_obj_create(lv_obj_t* parent)
{
    return createObject(&objClass, parent);
}

void lv_obj_set_user_data(lv_obj_t* obj, void* user_data)
{
    if (obj) {
        obj->user_data = user_data;
    }
}

void* lv_obj_get_user_data(lv_obj_t* obj)
{
    return obj ? obj->user_data : nullptr;
}

void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f)
{
    // Returns only when every bit of f is already set, so a mask with one unset bit still goes on
    // to mark layout dirty.
    if (!obj || (obj->flags & f) == f) {
        return;
    }
    // Invalidated before HIDDEN is set, so the area the object still covers gets redrawn.
    // remove_flag invalidates after clearing the flag instead.
    if (f & LV_OBJ_FLAG_HIDDEN) {
        invalidateObject(obj);
    }
    obj->flags |= f;
    markLayoutDirty(obj);
}

void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f)
{
    // Returns only when none of f's bits are set. A partly set mask clears the bits that are
    // there.
    if (!obj || (obj->flags & f) == 0) {
        return;
    }
    obj->flags &= ~f;
    markLayoutDirty(obj);
    if (f & LV_OBJ_FLAG_HIDDEN) {
        invalidateObject(obj);
    }
}

void lv_obj_set_flag(lv_obj_t* obj, lv_obj_flag_t f, bool v)
{
    if (v) {
        lv_obj_add_flag(obj, f);
    } else {
        lv_obj_remove_flag(obj, f);
    }
}

bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f)
{
    // Every bit of f must be set, whereas lv_obj_has_state is true when any one bit is set.
    return obj && (obj->flags & f) == f;
}

void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool v)
{
    if (!obj) {
        return;
    }
    lv_state_t next = v ? (obj->state | state) : (obj->state & ~state);
    // An unchanged state skips styleChanged, for example when adding a state the object already
    // holds.
    if (next == obj->state) {
        return;
    }
    obj->state = next;
    styleChanged(obj);
}

void lv_obj_add_state(lv_obj_t* obj, lv_state_t state)
{
    lv_obj_set_state(obj, state, true);
}

void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state)
{
    lv_obj_set_state(obj, state, false);
}

bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state)
{
    return obj && (obj->state & state) != 0;
}

lv_state_t lv_obj_get_state(const lv_obj_t* obj)
{
    return obj ? obj->state : 0;
}

void lv_obj_invalidate(const lv_obj_t* obj)
{
    invalidateObject(obj);
}

bool lv_obj_is_visible(const lv_obj_t* obj)
{
    // Hidden if the object or any ancestor carries HIDDEN. Otherwise it is visible only when its
    // screen is its display's active or top screen.
    for (const lv_obj_t* o = obj; o; o = o->parent) {
        if (o->flags & LV_OBJ_FLAG_HIDDEN) {
            return false;
        }
    }
    lv_display_t* d = displayOf(obj);
    lv_obj_t* scr = screenOf(obj);
    return d && (d->active == scr || d->top == scr);
}

} // extern "C"
