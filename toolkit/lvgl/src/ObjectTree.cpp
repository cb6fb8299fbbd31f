// The object tree: creation, deletion (deferred while an event is being
// dispatched), parents, children and their order.

#include "Internal.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace Toolkit {

namespace {

// Every object created and not yet destroyed. isLive only looks up the pointer here, so a stale
// pointer is rejected without being dereferenced.
std::unordered_set<const lv_obj_t*>& liveSet()
{
    static std::unordered_set<const lv_obj_t*> set;
    return set;
}

void freeObject(lv_obj_t* obj)
{
    // The last release of an object: its event descriptors (including any still flagged removed),
    // its local styles, then the object itself.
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
    // Children go from back to front. Each child erases itself from this vector inside its own
    // destroyTree, so the loop ends once all children are gone.
    while (!obj->children.empty()) {
        lv_obj_t* child = obj->children.back();
        destroyTree(child);
    }
    // DELETE is sent while obj is still live and attached, so handlers can still reach its parent
    // and data.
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
    // Set before the destructors run, so any later sendEvent to obj returns INVALID.
    obj->dead = true;
    destructObject(obj->cls, obj);
    obj->ext.reset();
    liveSet().erase(obj);
    --globals().liveObjects;
    // While an event is dispatching, a caller further up may still use obj, so its memory waits in
    // the graveyard until depth returns to 0.
    if (globals().eventDepth > 0) {
        globals().graveyard.push_back(obj);
    } else {
        freeObject(obj);
    }
}

} // namespace

bool isLive(const lv_obj_t* obj)
{
    return obj && liveSet().count(obj) > 0;
}

void freeGraveyard()
{
    // Only frees at depth 0. The swap detaches the list before freeing, leaving the graveyard
    // empty.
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
        // Children get PRESS_LOCK on top of the class defaults; screens do not.
        obj->flags |= LV_OBJ_FLAG_PRESS_LOCK;
    }
    liveSet().insert(obj);
    ++globals().liveObjects;
    if (parent) {
        obj->parent = parent;
        parent->children.push_back(obj);
        const lv_area_t& p = parent->coords;
        // A child starts as an empty area (x2 = x1 - 1) at its parent's top left until layout
        // sizes it.
        obj->coords = lv_area_t{p.x1, p.y1, p.x1 - 1, p.y1 - 1};
    } else {
        lv_display_t* d = lv_display_get_default();
        obj->display = d;
        if (d) {
            d->screens.push_back(obj);
        }
        // A screen covers the default display. With no display it gets the empty area 0..-1 and
        // joins no screen list.
        obj->coords = lv_area_t{0, 0, d ? d->hor - 1 : -1, d ? d->ver - 1 : -1};
    }
    // The theme is applied before constructObject, so style settings made by class constructors
    // come after the theme's.
    applyTheme(obj);
    markLayoutDirty(obj);
    constructObject(cls, obj);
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

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

void lv_obj_delete(lv_obj_t* obj)
{
    if (!isLive(obj)) {
        return;
    }
    // Invalidated while obj still has its coords and parent, before destroyTree detaches it.
    invalidateObject(obj);
    destroyTree(obj);
}

void lv_obj_delete_async(lv_obj_t* obj)
{
    // Deletion happens later through lv_async_call. lv_obj_delete's isLive check turns it into a
    // no-op if obj was already deleted by then.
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
    // A negative index counts from the end, so -1 is the last child. Anything out of range gives
    // null.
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
    // A screen has no parent and cannot be reparented. Moving to the same parent is a no-op.
    if (!obj || !parent || obj->parent == parent || !obj->parent) {
        return;
    }
    invalidateObject(obj);
    // Marked dirty under the old parent here and again after the move, so both parents are laid
    // out.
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
    // A negative index counts from the end, then the result is clamped into 0..n-1. For example,
    // with 3 children, -1 and 7 both give 2.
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
    // Each object takes the other's slot, across parents if they differ, and the parent pointers
    // are then exchanged to match. When both share a parent, this is a plain swap of positions.
    obj1->parent->children[i1] = obj2;
    obj2->parent->children[i2] = obj1;
    std::swap(obj1->parent, obj2->parent);
    markLayoutDirty(obj1);
    markLayoutDirty(obj2);
    invalidateObject(obj1);
    invalidateObject(obj2);
}

} // extern "C"
