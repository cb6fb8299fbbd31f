// Objects: creation, deletion, the tree, flags and states, position setters and events.

#include "Internal.hpp"

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace Toolkit {

namespace {

std::unordered_set<const lv_obj_t*>& liveSet()
{
    static std::unordered_set<const lv_obj_t*> set;
    return set;
}

constexpr uint32_t kObjFlags = LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_CLICK_FOCUSABLE | LV_OBJ_FLAG_SCROLLABLE
    | LV_OBJ_FLAG_SCROLL_ELASTIC | LV_OBJ_FLAG_SCROLL_MOMENTUM | LV_OBJ_FLAG_SCROLL_WITH_ARROW | LV_OBJ_FLAG_SNAPPABLE;

void freeObject(lv_obj_t* obj)
{
    for (lv_event_dsc_t* d : obj->events) {
        delete d;
    }
    obj->events.clear();
    freeLocalStyles(obj);
    delete obj;
}

// Sends DELETE to the children first, then to the object, detaches everything and frees it
// (or keeps it in the graveyard while an event is being dispatched).
void destroyTree(lv_obj_t* obj)
{
    while (!obj->children.empty()) {
        lv_obj_t* child = obj->children.back();
        destroyTree(child);
    }
    sendEvent(obj, LV_EVENT_DELETE, nullptr, nullptr);
    removeObserversOfObject(obj);
    groupObjectDeleted(obj);
    indevObjectDeleted(obj);
    if (obj->parent) {
        // Marked while still a child, so that only a parent it can move is laid out again.
        markLayoutDirty(obj);
        std::erase(obj->parent->children, obj);
    }
    if (obj->display) {
        lv_display_t* d = obj->display;
        if (d->active == obj) {
            d->active = nullptr;
        }
        if (d->top == obj) {
            d->top = nullptr;
        }
        std::erase(d->screens, obj);
    }
    obj->dead = true;
    obj->ext.reset();
    liveSet().erase(obj);
    --globals().liveObjects;
    if (globals().eventDepth > 0) {
        globals().graveyard.push_back(obj);
    } else {
        freeObject(obj);
    }
}

} // namespace

const ObjClass objClass{ClassId::Obj, "lv_obj", 130, 130, kObjFlags, nullptr, nullptr, nullptr};

bool isLive(const lv_obj_t* obj)
{
    return obj && liveSet().count(obj) > 0;
}

void freeGraveyard()
{
    if (globals().eventDepth > 0) {
        return;
    }
    std::vector<lv_obj_t*> dead;
    dead.swap(globals().graveyard);
    for (lv_obj_t* obj : dead) {
        freeObject(obj);
    }
}

lv_obj_t* createObject(const ObjClass* cls, lv_obj_t* parent)
{
    ensureCore();
    auto* obj = new lv_obj_t;
    obj->cls = cls;
    obj->flags = cls->defaultFlags;
    if (parent) {
        obj->flags |= LV_OBJ_FLAG_PRESS_LOCK;
    }
    liveSet().insert(obj);
    ++globals().liveObjects;
    if (parent) {
        obj->parent = parent;
        parent->children.push_back(obj);
        const lv_area_t& p = parent->coords;
        obj->coords = lv_area_t{p.x1, p.y1, p.x1 - 1, p.y1 - 1};
    } else {
        lv_display_t* d = lv_display_get_default();
        obj->display = d;
        if (d) {
            d->screens.push_back(obj);
        }
        obj->coords = lv_area_t{0, 0, d ? d->hor - 1 : -1, d ? d->ver - 1 : -1};
    }
    applyTheme(obj);
    markLayoutDirty(obj);
    return obj;
}

lv_obj_t* screenOf(const lv_obj_t* obj)
{
    if (!obj) {
        return nullptr;
    }
    while (obj->parent) {
        obj = obj->parent;
    }
    return const_cast<lv_obj_t*>(obj);
}

lv_display_t* displayOf(const lv_obj_t* obj)
{
    lv_obj_t* scr = screenOf(obj);
    return scr ? scr->display : nullptr;
}

lv_result_t sendEvent(lv_obj_t* obj, lv_event_code_t code, void* param, lv_indev_t* indev)
{
    if (!obj || obj->dead) {
        return LV_RESULT_INVALID;
    }
    lv_event_t e;
    e.target = obj;
    e.current_target = obj;
    e.code = code;
    e.param = param;
    e.indev = indev;
    Globals& g = globals();
    ++g.eventDepth;
    if (obj->cls->event) {
        obj->cls->event(obj, &e);
    }
    // Callbacks added while dispatching wait for the next event; removed ones are skipped.
    size_t count = obj->events.size();
    for (size_t i = 0; i < count && !obj->dead && !e.stop_processing && i < obj->events.size(); ++i) {
        lv_event_dsc_t* d = obj->events[i];
        if (d->removed || !d->cb) {
            continue;
        }
        if (d->filter != LV_EVENT_ALL && d->filter != code) {
            continue;
        }
        e.user_data = d->user_data;
        d->cb(&e);
    }
    bool alive = !obj->dead;
    if (alive) {
        std::erase_if(obj->events, [&](lv_event_dsc_t* d) {
            if (!d->removed || g.eventDepth > 1) {
                return false;
            }
            delete d;
            return true;
        });
    }
    --g.eventDepth;
    freeGraveyard();
    return alive ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t sendIndevEvent(lv_indev_t* indev, lv_event_code_t code, void* param)
{
    if (!indev) {
        return LV_RESULT_INVALID;
    }
    lv_event_t e;
    e.target = indev;
    e.current_target = indev;
    e.code = code;
    e.param = param;
    e.indev = indev;
    std::vector<lv_event_dsc_t*> dscs = indev->events;
    for (lv_event_dsc_t* d : dscs) {
        if (!d->cb || (d->filter != LV_EVENT_ALL && d->filter != code)) {
            continue;
        }
        e.user_data = d->user_data;
        d->cb(&e);
    }
    return LV_RESULT_OK;
}

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

lv_obj_t* lv_obj_create(lv_obj_t* parent)
{
    return createObject(&objClass, parent);
}

void lv_obj_delete(lv_obj_t* obj)
{
    if (!isLive(obj)) {
        return;
    }
    invalidateObject(obj);
    destroyTree(obj);
}

void lv_obj_delete_async(lv_obj_t* obj)
{
    lv_async_call(
        [](void* o) {
            lv_obj_delete(static_cast<lv_obj_t*>(o));
        },
        obj);
}

void lv_obj_clean(lv_obj_t* obj)
{
    if (!isLive(obj)) {
        return;
    }
    invalidateObject(obj);
    while (!obj->children.empty()) {
        destroyTree(obj->children.back());
    }
}

bool lv_obj_is_valid(const lv_obj_t* obj)
{
    return isLive(obj);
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
    if (!obj || (obj->flags & f) == f) {
        return;
    }
    if (f & LV_OBJ_FLAG_HIDDEN) {
        invalidateObject(obj);
    }
    obj->flags |= f;
    markLayoutDirty(obj);
}

void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f)
{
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
    return obj && (obj->flags & f) == f;
}

void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool v)
{
    if (!obj) {
        return;
    }
    lv_state_t next = v ? (obj->state | state) : (obj->state & ~state);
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

lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj)
{
    return obj ? obj->parent : nullptr;
}

lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj)
{
    return screenOf(obj);
}

lv_display_t* lv_obj_get_display(const lv_obj_t* obj)
{
    return displayOf(obj);
}

lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx)
{
    if (!obj) {
        return nullptr;
    }
    int32_t n = static_cast<int32_t>(obj->children.size());
    if (idx < 0) {
        idx += n;
    }
    if (idx < 0 || idx >= n) {
        return nullptr;
    }
    return obj->children[idx];
}

uint32_t lv_obj_get_child_count(const lv_obj_t* obj)
{
    return obj ? static_cast<uint32_t>(obj->children.size()) : 0;
}

int32_t lv_obj_get_index(const lv_obj_t* obj)
{
    if (!obj || !obj->parent) {
        return -1;
    }
    const auto& siblings = obj->parent->children;
    auto it = std::find(siblings.begin(), siblings.end(), obj);
    return it == siblings.end() ? -1 : static_cast<int32_t>(it - siblings.begin());
}

void lv_obj_set_parent(lv_obj_t* obj, lv_obj_t* parent)
{
    if (!obj || !parent || obj->parent == parent || !obj->parent) {
        return;
    }
    invalidateObject(obj);
    markLayoutDirty(obj);
    std::erase(obj->parent->children, obj);
    obj->parent = parent;
    parent->children.push_back(obj);
    markLayoutDirty(obj);
}

void lv_obj_move_to_index(lv_obj_t* obj, int32_t index)
{
    if (!obj || !obj->parent) {
        return;
    }
    auto& siblings = obj->parent->children;
    int32_t n = static_cast<int32_t>(siblings.size());
    if (index < 0) {
        index += n;
    }
    if (index < 0) {
        index = 0;
    }
    if (index >= n) {
        index = n - 1;
    }
    int32_t current = lv_obj_get_index(obj);
    if (current == index) {
        return;
    }
    siblings.erase(siblings.begin() + current);
    siblings.insert(siblings.begin() + index, obj);
    markLayoutDirty(obj);
    invalidateObject(obj->parent);
}

void lv_obj_move_foreground(lv_obj_t* obj)
{
    lv_obj_move_to_index(obj, -1);
}

void lv_obj_move_background(lv_obj_t* obj)
{
    lv_obj_move_to_index(obj, 0);
}

void lv_obj_swap(lv_obj_t* obj1, lv_obj_t* obj2)
{
    if (!obj1 || !obj2 || !obj1->parent || !obj2->parent) {
        return;
    }
    int32_t i1 = lv_obj_get_index(obj1);
    int32_t i2 = lv_obj_get_index(obj2);
    obj1->parent->children[i1] = obj2;
    obj2->parent->children[i2] = obj1;
    std::swap(obj1->parent, obj2->parent);
    markLayoutDirty(obj1);
    markLayoutDirty(obj2);
    invalidateObject(obj1);
    invalidateObject(obj2);
}

void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y)
{
    lv_obj_set_style_x(obj, x, 0);
    lv_obj_set_style_y(obj, y, 0);
}

void lv_obj_set_x(lv_obj_t* obj, int32_t x)
{
    lv_obj_set_style_x(obj, x, 0);
}

void lv_obj_set_y(lv_obj_t* obj, int32_t y)
{
    lv_obj_set_style_y(obj, y, 0);
}

void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h)
{
    lv_obj_set_style_width(obj, w, 0);
    lv_obj_set_style_height(obj, h, 0);
}

void lv_obj_set_width(lv_obj_t* obj, int32_t w)
{
    lv_obj_set_style_width(obj, w, 0);
}

void lv_obj_set_height(lv_obj_t* obj, int32_t h)
{
    lv_obj_set_style_height(obj, h, 0);
}

void lv_obj_set_content_width(lv_obj_t* obj, int32_t w)
{
    if (obj) {
        lv_obj_set_width(obj, w + spaceLeft(obj) + spaceRight(obj));
    }
}

void lv_obj_set_content_height(lv_obj_t* obj, int32_t h)
{
    if (obj) {
        lv_obj_set_height(obj, h + spaceTop(obj) + spaceBottom(obj));
    }
}

void lv_obj_set_align(lv_obj_t* obj, lv_align_t align)
{
    lv_obj_set_style_align(obj, align, 0);
}

void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs)
{
    lv_obj_set_style_align(obj, align, 0);
    lv_obj_set_pos(obj, x_ofs, y_ofs);
}

void lv_obj_center(lv_obj_t* obj)
{
    lv_obj_align(obj, LV_ALIGN_CENTER, 0, 0);
}

void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs, int32_t y_ofs)
{
    if (!obj || !obj->parent) {
        return;
    }
    lv_obj_update_layout(obj);
    if (!base) {
        base = obj->parent;
    }
    lv_obj_update_layout(base);
    int32_t bw = areaWidth(base->coords);
    int32_t bh = areaHeight(base->coords);
    int32_t w = areaWidth(obj->coords);
    int32_t h = areaHeight(obj->coords);
    int32_t x = 0;
    int32_t y = 0;
    switch (align) {
    case LV_ALIGN_TOP_MID:
        x = bw / 2 - w / 2;
        break;
    case LV_ALIGN_TOP_RIGHT:
        x = bw - w;
        break;
    case LV_ALIGN_BOTTOM_LEFT:
        y = bh - h;
        break;
    case LV_ALIGN_BOTTOM_MID:
        x = bw / 2 - w / 2;
        y = bh - h;
        break;
    case LV_ALIGN_BOTTOM_RIGHT:
        x = bw - w;
        y = bh - h;
        break;
    case LV_ALIGN_LEFT_MID:
        y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_RIGHT_MID:
        x = bw - w;
        y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_CENTER:
        x = bw / 2 - w / 2;
        y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_OUT_TOP_LEFT:
        y = -h;
        break;
    case LV_ALIGN_OUT_TOP_MID:
        x = bw / 2 - w / 2;
        y = -h;
        break;
    case LV_ALIGN_OUT_TOP_RIGHT:
        x = bw - w;
        y = -h;
        break;
    case LV_ALIGN_OUT_BOTTOM_LEFT:
        y = bh;
        break;
    case LV_ALIGN_OUT_BOTTOM_MID:
        x = bw / 2 - w / 2;
        y = bh;
        break;
    case LV_ALIGN_OUT_BOTTOM_RIGHT:
        x = bw - w;
        y = bh;
        break;
    case LV_ALIGN_OUT_LEFT_TOP:
        x = -w;
        break;
    case LV_ALIGN_OUT_LEFT_MID:
        x = -w;
        y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_OUT_LEFT_BOTTOM:
        x = -w;
        y = bh - h;
        break;
    case LV_ALIGN_OUT_RIGHT_TOP:
        x = bw;
        break;
    case LV_ALIGN_OUT_RIGHT_MID:
        x = bw;
        y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_OUT_RIGHT_BOTTOM:
        x = bw;
        y = bh - h;
        break;
    default:
        break;
    }
    const lv_obj_t* parent = obj->parent;
    x += x_ofs + base->coords.x1 - parent->coords.x1 - spaceLeft(parent);
    y += y_ofs + base->coords.y1 - parent->coords.y1 - spaceTop(parent);
    lv_obj_set_style_align(obj, LV_ALIGN_TOP_LEFT, 0);
    lv_obj_set_pos(obj, x, y);
}

void lv_obj_invalidate(const lv_obj_t* obj)
{
    invalidateObject(obj);
}

bool lv_obj_is_visible(const lv_obj_t* obj)
{
    for (const lv_obj_t* o = obj; o; o = o->parent) {
        if (o->flags & LV_OBJ_FLAG_HIDDEN) {
            return false;
        }
    }
    lv_display_t* d = displayOf(obj);
    lv_obj_t* scr = screenOf(obj);
    return d && (d->active == scr || d->top == scr);
}

void lv_obj_set_scrollbar_mode(lv_obj_t*, lv_scrollbar_mode_t) {}
void lv_obj_set_scroll_dir(lv_obj_t*, lv_dir_t) {}
void lv_obj_scroll_to(lv_obj_t*, int32_t, int32_t, lv_anim_enable_t) {}
void lv_obj_scroll_to_y(lv_obj_t*, int32_t, lv_anim_enable_t) {}
int32_t lv_obj_get_scroll_y(const lv_obj_t*)
{
    return 0;
}

lv_event_dsc_t* lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb, lv_event_code_t filter, void* user_data)
{
    if (!obj) {
        return nullptr;
    }
    auto* d = new lv_event_dsc_t;
    d->cb = event_cb;
    d->filter = filter;
    d->user_data = user_data;
    obj->events.push_back(d);
    return d;
}

namespace {

uint32_t removeMatching(lv_obj_t* obj, const std::function<bool(lv_event_dsc_t*)>& match, bool firstOnly)
{
    uint32_t removed = 0;
    for (lv_event_dsc_t* d : obj->events) {
        if (d->removed || !match(d)) {
            continue;
        }
        d->removed = true;
        ++removed;
        if (firstOnly) {
            break;
        }
    }
    if (globals().eventDepth == 0) {
        std::erase_if(obj->events, [](lv_event_dsc_t* d) {
            if (!d->removed) {
                return false;
            }
            delete d;
            return true;
        });
    }
    return removed;
}

} // namespace

bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb)
{
    if (!obj) {
        return false;
    }
    return removeMatching(
               obj,
               [&](lv_event_dsc_t* d) {
                   return d->cb == event_cb;
               },
               true)
        > 0;
}

uint32_t lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t event_cb, void* user_data)
{
    if (!obj) {
        return 0;
    }
    return removeMatching(
        obj,
        [&](lv_event_dsc_t* d) {
            return (!event_cb || d->cb == event_cb) && d->user_data == user_data;
        },
        false);
}

bool lv_obj_remove_event_dsc(lv_obj_t* obj, lv_event_dsc_t* dsc)
{
    if (!obj || !dsc) {
        return false;
    }
    return removeMatching(
               obj,
               [&](lv_event_dsc_t* d) {
                   return d == dsc;
               },
               true)
        > 0;
}

uint32_t lv_obj_get_event_count(lv_obj_t* obj)
{
    if (!obj) {
        return 0;
    }
    return static_cast<uint32_t>(std::count_if(obj->events.begin(), obj->events.end(), [](lv_event_dsc_t* d) {
        return !d->removed;
    }));
}

lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t event_code, void* param)
{
    return sendEvent(obj, event_code, param, nullptr);
}

lv_event_code_t lv_event_get_code(lv_event_t* e)
{
    return e ? (e->code & ~static_cast<lv_event_code_t>(LV_EVENT_PREPROCESS)) : 0;
}

void* lv_event_get_target(lv_event_t* e)
{
    return e ? e->target : nullptr;
}

void* lv_event_get_current_target(lv_event_t* e)
{
    return e ? e->current_target : nullptr;
}

lv_obj_t* lv_event_get_target_obj(lv_event_t* e)
{
    return static_cast<lv_obj_t*>(lv_event_get_target(e));
}

lv_obj_t* lv_event_get_current_target_obj(lv_event_t* e)
{
    return static_cast<lv_obj_t*>(lv_event_get_current_target(e));
}

void* lv_event_get_user_data(lv_event_t* e)
{
    return e ? e->user_data : nullptr;
}

void* lv_event_get_param(lv_event_t* e)
{
    return e ? e->param : nullptr;
}

uint32_t lv_event_get_key(lv_event_t* e)
{
    if (!e || e->code != LV_EVENT_KEY || !e->param) {
        return 0;
    }
    return *static_cast<const uint32_t*>(e->param);
}

lv_indev_t* lv_event_get_indev(lv_event_t* e)
{
    return e ? e->indev : nullptr;
}

void lv_event_stop_processing(lv_event_t* e)
{
    if (e) {
        e->stop_processing = true;
    }
}

void lv_event_stop_bubbling(lv_event_t*) {}

} // extern "C"
