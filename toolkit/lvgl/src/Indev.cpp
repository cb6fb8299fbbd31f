// Input devices: pointers and keypads (groups are in Group.cpp). A pointer
// device presses the topmost visible clickable object under its point and gives
// it PRESSED, PRESSING (while held), LONG_PRESSED after 400 ms (checked by the
// device's timer even while nothing is read), LONG_PRESSED_REPEAT, then
// RELEASED, SHORT_CLICKED (without a long press) and CLICKED. Disabled objects
// take no input. A keypad sends LV_EVENT_KEY to the focused object of its group;
// Enter also presses and clicks it.

#include "Internal.hpp"

#include "Dropdown.hpp"

#include <algorithm>

namespace Toolkit {

namespace {

// Each device's read timer runs at this period, about 30 times a second, so in event mode long
// presses are detected to within one period.
constexpr uint32_t kReadPeriodMs = 33;
constexpr uint32_t kLongPressMs = 400;
constexpr uint32_t kLongPressRepeatMs = 100;

// Relies on the codes from PRESSED through KEY being contiguous; this range is what a disabled
// object does not receive.
bool isInputEvent(lv_event_code_t code)
{
    return code >= LV_EVENT_PRESSED && code <= LV_EVENT_KEY;
}

// A dead object gives INVALID, which makes callers stop the sequence. A disabled one swallows
// input codes yet reports OK, so callers carry on.
lv_result_t sendInput(lv_obj_t* obj, lv_event_code_t code, lv_indev_t* indev, void* param = nullptr)
{
    if (!isLive(obj)) {
        return LV_RESULT_INVALID;
    }
    if ((obj->state & LV_STATE_DISABLED) && isInputEvent(code)) {
        return LV_RESULT_OK;
    }
    return sendEvent(obj, code, param, indev);
}

// The search is depth-first with children tried from last to first. A hidden object hides its
// whole subtree, and a miss on a parent skips its children. A non-clickable object is passed over,
// but its clickable children are still found.
lv_obj_t* searchObject(lv_obj_t* obj, const lv_point_t& p)
{
    if (obj->flags & LV_OBJ_FLAG_HIDDEN) {
        return nullptr;
    }
    if (!lv_obj_hit_test(obj, &p)) {
        return nullptr;
    }
    for (size_t i = obj->children.size(); i-- > 0;) {
        if (lv_obj_t* found = searchObject(obj->children[i], p)) {
            return found;
        }
    }
    return (obj->flags & LV_OBJ_FLAG_CLICKABLE) ? obj : nullptr;
}

// Sends at most one event per call. Example: pressed at tick 1000, LONG_PRESSED comes at the first
// check at 1400 or later, then a repeat each time 100 ms have passed since the previous one.
void pressLongChecks(lv_indev_t* indev)
{
    lv_obj_t* obj = indev->actObj;
    if (!obj) {
        return;
    }
    if (!indev->longPressSent && lv_tick_elaps(indev->pressTime) >= kLongPressMs) {
        indev->longPressSent = true;
        indev->longRepeatTime = lv_tick_get();
        sendInput(obj, LV_EVENT_LONG_PRESSED, indev);
    } else if (indev->longPressSent && lv_tick_elaps(indev->longRepeatTime) >= kLongPressRepeatMs) {
        indev->longRepeatTime = lv_tick_get();
        sendInput(obj, LV_EVENT_LONG_PRESSED_REPEAT, indev);
    }
}

void pointerProcess(lv_indev_t* indev, const lv_indev_data_t& data)
{
    indev->point = data.point;
    indev->state = data.state;
    bool pressedNow = data.state == LV_INDEV_STATE_PRESSED;
    lv_display_t* disp = indev->display ? indev->display : lv_display_get_default();
    // Press edge: indev->pressed keeps the previous state between reads, so this branch runs once
    // per press.
    if (pressedNow && !indev->pressed) {
        indev->pressed = true;
        lv_obj_t* target = disp ? hitTest(disp, data.point) : nullptr;
        // Runs for every press, even one that hits nothing. The target is then tested for liveness
        // again, and a dead one counts as no target.
        dropdownPointerPressed(disp, target);
        if (target && !isLive(target)) {
            target = nullptr;
        }
        indev->actObj = target;
        indev->pressTime = lv_tick_get();
        indev->longPressSent = false;
        if (target) {
            // A disabled target still becomes actObj, so its release is tracked, but it gets no
            // PRESSED state and sendInput drops its input events.
            if (!(target->state & LV_STATE_DISABLED)) {
                lv_obj_add_state(target, LV_STATE_PRESSED);
            }
            // A handler may delete the target or reset the device; either one ends this press's
            // events here.
            if (sendInput(target, LV_EVENT_PRESSED, indev) != LV_RESULT_OK || !indev->actObj) {
                return;
            }
            sendInput(indev->actObj, LV_EVENT_PRESSING, indev);
        }
    } else if (pressedNow) {
        // A press that began on nothing stays on nothing until release; sliding onto an object
        // does not press it.
        if (!indev->actObj) {
            return;
        }
        if (sendInput(indev->actObj, LV_EVENT_PRESSING, indev) != LV_RESULT_OK) {
            return;
        }
        pressLongChecks(indev);
    } else if (indev->pressed) {
        indev->pressed = false;
        lv_obj_t* obj = indev->actObj;
        // actObj is cleared before the release events, so lv_indev_get_active_obj gives null
        // inside their handlers.
        indev->actObj = nullptr;
        if (!obj) {
            return;
        }
        lv_obj_remove_state(obj, LV_STATE_PRESSED);
        bool longSent = indev->longPressSent;
        if (sendInput(obj, LV_EVENT_RELEASED, indev) != LV_RESULT_OK) {
            return;
        }
        // SHORT_CLICKED follows only a press that never reached LONG_PRESSED. CLICKED follows in
        // both cases unless a handler returned a result other than OK.
        if (!longSent && sendInput(obj, LV_EVENT_SHORT_CLICKED, indev) != LV_RESULT_OK) {
            return;
        }
        sendInput(obj, LV_EVENT_CLICKED, indev);
    }
}

// Acts on key edges only, so holding a key repeats nothing. NEXT and PREV only move focus and are
// never sent as KEY.
void keypadProcess(lv_indev_t* indev, const lv_indev_data_t& data)
{
    bool pressedNow = data.state == LV_INDEV_STATE_PRESSED;
    indev->state = data.state;
    lv_group_t* g = indev->group;
    // The focused object is read once on entry, before this call moves any focus.
    lv_obj_t* focused = g ? g->focused : nullptr;
    if (pressedNow && !indev->keyPressed) {
        indev->keyPressed = true;
        indev->key = data.key;
        indev->lastKey = data.key;
        indev->pressTime = lv_tick_get();
        if (data.key == LV_KEY_NEXT) {
            lv_group_focus_next(g);
        } else if (data.key == LV_KEY_PREV) {
            lv_group_focus_prev(g);
        } else if (focused) {
            uint32_t key = data.key;
            if (sendInput(focused, LV_EVENT_KEY, indev, &key) != LV_RESULT_OK) {
                return;
            }
            // Enter also counts as a press: PRESSED is sent now, and RELEASED and the clicks
            // follow on release.
            if (data.key == LV_KEY_ENTER) {
                sendInput(focused, LV_EVENT_PRESSED, indev);
            } else if (data.key == LV_KEY_ESC) {
                sendInput(focused, LV_EVENT_CANCEL, indev);
            }
        }
    } else if (!pressedNow && indev->keyPressed) {
        indev->keyPressed = false;
        // On release only Enter sends events. They go to whatever is focused at that moment, which
        // is not the object that got PRESSED if focus moved in between.
        if (indev->lastKey == LV_KEY_ENTER && focused) {
            if (sendInput(focused, LV_EVENT_RELEASED, indev) != LV_RESULT_OK) {
                return;
            }
            if (sendInput(focused, LV_EVENT_SHORT_CLICKED, indev) != LV_RESULT_OK) {
                return;
            }
            sendInput(focused, LV_EVENT_CLICKED, indev);
        }
    }
}

// In timer mode each run is a read. In event mode only a held pointer keeps the timer busy.
// processIndev resumes the timer on a press, and lv_indev_set_mode resumes it for timer mode.
void readTimerCb(lv_timer_t* t)
{
    auto* indev = static_cast<lv_indev_t*>(t->user_data);
    if (indev->mode == LV_INDEV_MODE_TIMER) {
        lv_indev_read(indev);
        return;
    }
    // Event-driven pointers are read only when their driver asks; a press held still must
    // still become a long press. Without a press the timer sleeps until the next one.
    if (indev->type == LV_INDEV_TYPE_POINTER && indev->pressed && indev->actObj) {
        Globals& g = globals();
        lv_indev_t* previous = g.activeIndev;
        // The device is made active around the check and the previous one is restored, so
        // LONG_PRESSED handlers see it through lv_indev_active.
        g.activeIndev = indev;
        pressLongChecks(indev);
        g.activeIndev = previous;
    } else {
        lv_timer_pause(t);
    }
}

} // namespace

// Both trees are laid out first. The top layer is then searched before the active screen, so
// objects on it take presses over anything beneath them.
lv_obj_t* hitTest(lv_display_t* disp, const lv_point_t& point)
{
    // A press can come before the next refresh has placed what changed, such
    // as a screen loaded by the click before it.
    updateLayout(disp->top);
    updateLayout(disp->active);
    if (disp->top) {
        if (lv_obj_t* found = searchObject(disp->top, point)) {
            return found;
        }
    }
    return disp->active ? searchObject(disp->active, point) : nullptr;
}

// The read timer is resumed while the pointer is held so that event-driven pointers still get long
// presses; readTimerCb pauses it again once the pointer is released.
void processIndev(lv_indev_t* indev, const lv_indev_data_t& data)
{
    if (indev->type == LV_INDEV_TYPE_POINTER) {
        pointerProcess(indev, data);
        if (indev->pressed) {
            lv_timer_resume(indev->readTimer);
        }
    } else if (indev->type == LV_INDEV_TYPE_KEYPAD) {
        keypadProcess(indev, data);
    }
}

// Runs on object deletion so that no device keeps a pointer to it. The device stays pressed, and
// its release then sends nothing.
void indevObjectDeleted(lv_obj_t* obj)
{
    for (lv_indev_t* i : globals().indevs) {
        if (i->actObj == obj) {
            i->actObj = nullptr;
        }
    }
}

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

// The device takes the default display at creation and starts in timer mode, with its own read
// timer running from the start.
lv_indev_t* lv_indev_create(void)
{
    ensureCore();
    auto* indev = new lv_indev_t;
    indev->display = lv_display_get_default();
    indev->readTimer = lv_timer_create(readTimerCb, kReadPeriodMs, indev);
    globals().indevs.push_back(indev);
    return indev;
}

// Unknown pointers are ignored, so a second delete does nothing. DELETE is sent while the device
// is still listed. Its timer and its event descriptors are then freed.
void lv_indev_delete(lv_indev_t* indev)
{
    if (!indev) {
        return;
    }
    Globals& g = globals();
    if (std::find(g.indevs.begin(), g.indevs.end(), indev) == g.indevs.end()) {
        return;
    }
    sendIndevEvent(indev, LV_EVENT_DELETE, nullptr);
    std::erase(g.indevs, indev);
    if (g.activeIndev == indev) {
        g.activeIndev = nullptr;
    }
    lv_timer_delete(indev->readTimer);
    for (lv_event_dsc_t* d : indev->events) {
        delete d;
    }
    delete indev;
}

// Walks the devices in creation order. Null starts the walk, and the last device or an unknown one
// ends it with null.
lv_indev_t* lv_indev_get_next(lv_indev_t* indev)
{
    auto& list = globals().indevs;
    if (!indev) {
        return list.empty() ? nullptr : list.front();
    }
    auto it = std::find(list.begin(), list.end(), indev);
    if (it == list.end() || ++it == list.end()) {
        return nullptr;
    }
    return *it;
}

void lv_indev_set_type(lv_indev_t* indev, lv_indev_type_t type)
{
    if (indev) {
        indev->type = type;
    }
}

lv_indev_type_t lv_indev_get_type(const lv_indev_t* indev)
{
    return indev ? indev->type : lv_indev_type_t(LV_INDEV_TYPE_NONE);
}

void lv_indev_set_read_cb(lv_indev_t* indev, lv_indev_read_cb_t read_cb)
{
    if (indev) {
        indev->read_cb = read_cb;
    }
}

lv_indev_read_cb_t lv_indev_get_read_cb(lv_indev_t* indev)
{
    return indev ? indev->read_cb : nullptr;
}

void lv_indev_set_user_data(lv_indev_t* indev, void* user_data)
{
    if (indev) {
        indev->user_data = user_data;
    }
}

void* lv_indev_get_user_data(const lv_indev_t* indev)
{
    return indev ? indev->user_data : nullptr;
}

void lv_indev_set_driver_data(lv_indev_t* indev, void* driver_data)
{
    if (indev) {
        indev->driver_data = driver_data;
    }
}

void* lv_indev_get_driver_data(const lv_indev_t* indev)
{
    return indev ? indev->driver_data : nullptr;
}

// Switching to event mode does not pause the timer at once; readTimerCb pauses it on its next run
// if no press is held.
void lv_indev_set_mode(lv_indev_t* indev, lv_indev_mode_t mode)
{
    if (indev) {
        indev->mode = mode;
        if (mode == LV_INDEV_MODE_TIMER) {
            lv_timer_resume(indev->readTimer);
        }
    }
}

lv_indev_mode_t lv_indev_get_mode(const lv_indev_t* indev)
{
    return indev ? indev->mode : lv_indev_mode_t(LV_INDEV_MODE_NONE);
}

void lv_indev_set_display(lv_indev_t* indev, lv_display_t* disp)
{
    if (indev) {
        indev->display = disp;
    }
}

lv_display_t* lv_indev_get_display(const lv_indev_t* indev)
{
    return indev ? indev->display : nullptr;
}

void lv_indev_set_group(lv_indev_t* indev, lv_group_t* group)
{
    if (indev) {
        indev->group = group;
    }
}

lv_group_t* lv_indev_get_group(const lv_indev_t* indev)
{
    return indev ? indev->group : nullptr;
}

// The device is active for the whole call and the previous one is restored afterwards, so reads
// can nest. A single call makes at most 64 reads, however long continue_reading stays set.
void lv_indev_read(lv_indev_t* indev)
{
    if (!indev || !indev->read_cb) {
        return;
    }
    Globals& g = globals();
    lv_indev_t* previous = g.activeIndev;
    g.activeIndev = indev;
    // A device may hand over several buffered events in one read.
    for (int guard = 0; guard < 64; ++guard) {
        // Each read starts from the last values, so a callback that sets only some fields keeps
        // the rest; a keypad's state comes from keyPressed.
        lv_indev_data_t data{};
        data.point = indev->point;
        data.state = indev->type == LV_INDEV_TYPE_KEYPAD
            ? lv_indev_state_t(indev->keyPressed ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED)
            : indev->state;
        data.key = indev->key;
        indev->read_cb(indev, &data);
        // The callback may have deleted the device, and in that case it is not touched again.
        if (std::find(g.indevs.begin(), g.indevs.end(), indev) == g.indevs.end()) {
            break;
        }
        processIndev(indev, data);
        if (!data.continue_reading) {
            break;
        }
    }
    g.activeIndev = previous;
}

lv_indev_t* lv_indev_active(void)
{
    return globals().activeIndev;
}

// A null device gives the point (-1, -1).
void lv_indev_get_point(const lv_indev_t* indev, lv_point_t* point)
{
    if (!point) {
        return;
    }
    *point = indev ? indev->point : lv_point_t{-1, -1};
}

uint32_t lv_indev_get_key(const lv_indev_t* indev)
{
    return indev ? indev->key : 0;
}

lv_indev_state_t lv_indev_get_state(const lv_indev_t* indev)
{
    return indev ? indev->state : lv_indev_state_t(LV_INDEV_STATE_RELEASED);
}

lv_obj_t* lv_indev_get_active_obj(void)
{
    lv_indev_t* i = globals().activeIndev;
    return i ? i->actObj : nullptr;
}

// A null device means every device, and a null object means any active object. Clearing pressed
// makes the next pressed read a new press, and no RELEASED or CLICKED is sent.
void lv_indev_reset(lv_indev_t* indev, lv_obj_t* obj)
{
    for (lv_indev_t* i : globals().indevs) {
        if (indev && i != indev) {
            continue;
        }
        if (!obj || i->actObj == obj) {
            i->actObj = nullptr;
            i->pressed = false;
        }
    }
}

// The device owns each descriptor and frees them all in lv_indev_delete.
void lv_indev_add_event_cb(lv_indev_t* indev, lv_event_cb_t event_cb, lv_event_code_t filter, void* user_data)
{
    if (!indev) {
        return;
    }
    auto* d = new lv_event_dsc_t;
    d->cb = event_cb;
    d->filter = filter;
    d->user_data = user_data;
    indev->events.push_back(d);
}

lv_timer_t* lv_indev_get_read_timer(lv_indev_t* indev)
{
    return indev ? indev->readTimer : nullptr;
}

} // extern "C"
