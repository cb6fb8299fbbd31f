// Groups: the objects a keypad reaches, in the order they were added, one of
// them focused. Focus moves by LV_KEY_NEXT and LV_KEY_PREV, wrapping around.

#include "Internal.hpp"

#include <algorithm>

namespace Toolkit {

// Runs when an object is deleted, so that its group keeps no pointer to it; focus then moves as
// lv_group_remove_obj moves it.
void groupObjectDeleted(lv_obj_t* obj)
{
    if (obj->group) {
        lv_group_remove_obj(obj);
    }
}

} // namespace Toolkit

using namespace Toolkit;

namespace {

// When the focused object is not found, the step starts from index 0, so NEXT with 3 objects and
// no focus goes to index 1. size_t(-1) wraps, but unsigned arithmetic still gives (idx + n - 1) %
// n: idx 0 with n 3 gives 2.
void focusStep(lv_group_t* group, int step)
{
    if (!group || group->objs.empty()) {
        return;
    }
    auto it = std::find(group->objs.begin(), group->objs.end(), group->focused);
    size_t n = group->objs.size();
    size_t idx = it == group->objs.end() ? 0 : size_t(it - group->objs.begin());
    idx = (idx + n + size_t(step)) % n;
    lv_group_focus_obj(group->objs[idx]);
}

} // namespace

extern "C" {

lv_group_t* lv_group_create(void)
{
    ensureCore();
    auto* g = new lv_group_t;
    globals().groups.push_back(g);
    return g;
}

// Clears the back-pointers held by objects, devices and the default slot so that none keeps the
// freed group. Objects keep their FOCUSED state and get no events.
void lv_group_delete(lv_group_t* group)
{
    if (!group) {
        return;
    }
    Globals& gl = globals();
    for (lv_obj_t* o : group->objs) {
        o->group = nullptr;
    }
    for (lv_indev_t* i : gl.indevs) {
        if (i->group == group) {
            i->group = nullptr;
        }
    }
    if (gl.defaultGroup == group) {
        gl.defaultGroup = nullptr;
    }
    std::erase(gl.groups, group);
    delete group;
}

void lv_group_set_default(lv_group_t* group)
{
    globals().defaultGroup = group;
}

lv_group_t* lv_group_get_default(void)
{
    return globals().defaultGroup;
}

// An object is in at most one group, so adding it moves it. The first object added becomes
// focused, with the state and a FOCUSED event.
void lv_group_add_obj(lv_group_t* group, lv_obj_t* obj)
{
    if (!group || !obj) {
        return;
    }
    if (obj->group == group) {
        return;
    }
    if (obj->group) {
        lv_group_remove_obj(obj);
    }
    obj->group = group;
    group->objs.push_back(obj);
    if (!group->focused) {
        group->focused = obj;
        lv_obj_add_state(obj, LV_STATE_FOCUSED);
        sendEvent(obj, LV_EVENT_FOCUSED, nullptr, nullptr);
    }
}

void lv_group_remove_obj(lv_obj_t* obj)
{
    if (!obj || !obj->group) {
        return;
    }
    lv_group_t* g = obj->group;
    obj->group = nullptr;
    std::erase(g->objs, obj);
    // Focus passes to the first remaining object, which gets the FOCUSED state but no FOCUSED
    // event.
    if (g->focused == obj) {
        g->focused = g->objs.empty() ? nullptr : g->objs.front();
        if (g->focused) {
            lv_obj_add_state(g->focused, LV_STATE_FOCUSED);
        }
    }
}

// Leaves object states as they are and sends no events.
void lv_group_remove_all_objs(lv_group_t* group)
{
    if (!group) {
        return;
    }
    for (lv_obj_t* o : group->objs) {
        o->group = nullptr;
    }
    group->objs.clear();
    group->focused = nullptr;
}

void lv_group_focus_obj(lv_obj_t* obj)
{
    if (!obj || !obj->group) {
        return;
    }
    lv_group_t* g = obj->group;
    if (g->focused == obj) {
        return;
    }
    // The old object loses focus before the new one gains it, so handlers never see two focused
    // objects.
    if (g->focused) {
        lv_obj_remove_state(g->focused, LV_STATE_FOCUSED);
        sendEvent(g->focused, LV_EVENT_DEFOCUSED, nullptr, nullptr);
    }
    g->focused = obj;
    lv_obj_add_state(obj, LV_STATE_FOCUSED);
    sendEvent(obj, LV_EVENT_FOCUSED, nullptr, nullptr);
}

void lv_group_focus_next(lv_group_t* group)
{
    focusStep(group, 1);
}

void lv_group_focus_prev(lv_group_t* group)
{
    focusStep(group, -1);
}

lv_obj_t* lv_group_get_focused(const lv_group_t* group)
{
    return group ? group->focused : nullptr;
}

uint32_t lv_group_get_obj_count(lv_group_t* group)
{
    return group ? static_cast<uint32_t>(group->objs.size()) : 0;
}

lv_group_t* lv_obj_get_group(const lv_obj_t* obj)
{
    return obj ? obj->group : nullptr;
}

// When nothing is focused the call counts as success. The key goes as the event param, together
// with whichever device is active.
lv_result_t lv_group_send_data(lv_group_t* group, uint32_t c)
{
    if (!group || !group->focused) {
        return LV_RESULT_OK;
    }
    return sendEvent(group->focused, LV_EVENT_KEY, &c, lv_indev_active());
}

} // extern "C"
