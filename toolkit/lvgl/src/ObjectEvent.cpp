// Events: dispatch to an object's class and callbacks, and the event accessors.

#include "Internal.hpp"

#include <algorithm>
#include <functional>
#include <vector>

namespace Toolkit {

// Runs the class chain first and then the object's callbacks in order. eventDepth counts nested
// dispatches so that frees done from inside callbacks can wait. The result is INVALID when obj is
// null, already dead, or deleted during the dispatch.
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
    sendClassEvent(obj->cls, &e);
    // Callbacks added while dispatching wait for the next event; removed ones are skipped.
    size_t count = obj->events.size();
    // The loop also stops when a callback deletes obj or calls lv_event_stop_processing. The size
    // check keeps the index inside the vector on every step.
    for (size_t i = 0; i < count && !obj->dead && !e.stop_processing && i < obj->events.size(); ++i) {
        lv_event_dsc_t* d = obj->events[i];
        if (d->removed || !d->cb) {
            continue;
        }
        // A descriptor filtered on LV_EVENT_ALL takes every code; any other filter takes only its
        // exact code.
        if (d->filter != LV_EVENT_ALL && d->filter != code) {
            continue;
        }
        e.user_data = d->user_data;
        d->cb(&e);
    }
    bool alive = !obj->dead;
    if (alive) {
        // Only the outermost dispatch (depth 1) frees descriptors flagged removed. A nested
        // dispatch leaves them in place because an outer loop may still be indexing this vector.
        // Nothing is erased here when obj died, since freeObject releases its descriptors.
        std::erase_if(obj->events, [&](lv_event_dsc_t* d) {
            if (!d->removed || g.eventDepth > 1) {
                return false;
            }
            delete d;
            return true;
        });
    }
    --g.eventDepth;
    // Frees the objects deleted during dispatch once the outermost event ends. At deeper levels
    // freeGraveyard returns at once.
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
    // Iterates a copy, so callbacks that change indev->events do not disturb this loop. There is
    // no removed flag or depth count here, and a non-null indev always gets OK.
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

// Flags matching descriptors that are not already removed, only the first when firstOnly is set,
// and returns how many it flagged. Outside any dispatch the flagged descriptors, earlier ones
// included, are erased and freed at once. During a dispatch they stay flagged for sendEvent to
// free.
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
            // A null event_cb matches any callback, so every descriptor carrying that user_data is
            // removed.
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
    // Descriptors flagged removed during a dispatch are still stored but are not counted.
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
    // Clears the PREPROCESS bit so the caller sees the plain code.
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
    // Only KEY events carry a key, read from param as a uint32_t.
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

// Does nothing: sendEvent delivers only to the target object and never passes the event on to its
// parents.
void lv_event_stop_bubbling(lv_event_t*) {}

} // extern "C"
