// Test hooks: injected input, the manual tick, pixel read-back and PNG output.

#include "lv_test_hooks.h"

#include "Internal.hpp"
#include "PngEncoder.hpp"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>

namespace Toolkit {

namespace {

// Where the next read of an injected pointer finds its position and button state.
struct InjectedPointer {
    lv_point_t point{0, 0};
    bool pressed = false;
};

// Key records waiting for the keypad's next read.
struct InjectedKeys {
    std::deque<lv_indev_data_t> pending;
};

void pointerRead(lv_indev_t* indev, lv_indev_data_t* data)
{
    auto* p = static_cast<InjectedPointer*>(indev->driver_data);
    data->point = p->point;
    data->state = p->pressed ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
}

// With an empty queue, data is left as it is. continue_reading asks for another read while records
// remain, so one lv_indev_read delivers a press and its release.
void keysRead(lv_indev_t* indev, lv_indev_data_t* data)
{
    auto* k = static_cast<InjectedKeys*>(indev->driver_data);
    if (k->pending.empty()) {
        return;
    }
    *data = k->pending.front();
    k->pending.pop_front();
    data->continue_reading = !k->pending.empty();
}

// Runs on the device's delete event and frees its T, so the state goes away with the device.
template <typename T> void freeDriverData(lv_event_t* e)
{
    auto* indev = static_cast<lv_indev_t*>(lv_event_get_target(e));
    delete static_cast<T*>(indev->driver_data);
    indev->driver_data = nullptr;
}

// The read callback identifies an injected pointer. Any other device, or null, gives null, and the
// pointer calls then do nothing.
InjectedPointer* pointerOf(lv_indev_t* indev)
{
    return indev && indev->read_cb == pointerRead ? static_cast<InjectedPointer*>(indev->driver_data) : nullptr;
}

} // namespace

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

// In event mode, the device is read only when a test calls lv_indev_read, as the functions below
// do.
lv_indev_t* lv_test_pointer_create(void)
{
    lv_indev_t* indev = lv_indev_create();
    lv_indev_set_type(indev, LV_INDEV_TYPE_POINTER);
    lv_indev_set_mode(indev, LV_INDEV_MODE_EVENT);
    lv_indev_set_read_cb(indev, pointerRead);
    lv_indev_set_driver_data(indev, new InjectedPointer);
    lv_indev_add_event_cb(indev, freeDriverData<InjectedPointer>, LV_EVENT_DELETE, nullptr);
    return indev;
}

void lv_test_pointer_press(lv_indev_t* pointer, int32_t x, int32_t y)
{
    if (auto* p = pointerOf(pointer)) {
        p->point = lv_point_t{x, y};
        p->pressed = true;
        lv_indev_read(pointer);
    }
}

void lv_test_pointer_move(lv_indev_t* pointer, int32_t x, int32_t y)
{
    if (auto* p = pointerOf(pointer)) {
        p->point = lv_point_t{x, y};
        lv_indev_read(pointer);
    }
}

void lv_test_pointer_release(lv_indev_t* pointer)
{
    if (auto* p = pointerOf(pointer)) {
        p->pressed = false;
        lv_indev_read(pointer);
    }
}

// The press and the release come with no tick in between.
void lv_test_pointer_click(lv_indev_t* pointer, int32_t x, int32_t y)
{
    lv_test_pointer_press(pointer, x, y);
    lv_test_pointer_release(pointer);
}

lv_indev_t* lv_test_keypad_create(void)
{
    lv_indev_t* indev = lv_indev_create();
    lv_indev_set_type(indev, LV_INDEV_TYPE_KEYPAD);
    lv_indev_set_mode(indev, LV_INDEV_MODE_EVENT);
    lv_indev_set_read_cb(indev, keysRead);
    lv_indev_set_driver_data(indev, new InjectedKeys);
    lv_indev_add_event_cb(indev, freeDriverData<InjectedKeys>, LV_EVENT_DELETE, nullptr);
    return indev;
}

// Queues a press and its release for one key, then reads them.
void lv_test_key_hit(lv_indev_t* keypad, uint32_t key)
{
    if (!keypad || keypad->read_cb != keysRead) {
        return;
    }
    auto* k = static_cast<InjectedKeys*>(keypad->driver_data);
    lv_indev_data_t press{};
    press.key = key;
    press.state = LV_INDEV_STATE_PRESSED;
    lv_indev_data_t release = press;
    release.state = LV_INDEV_STATE_RELEASED;
    k->pending.push_back(press);
    k->pending.push_back(release);
    lv_indev_read(keypad);
}

// With no tick callback, time moves only through lv_tick_inc, as lv_test_wait uses it.
void lv_test_use_manual_tick(void)
{
    lv_tick_set_cb(nullptr);
}

// Runs the timers once, then advances in steps of at most 5 ms with a run after each. 12 ms gives
// steps of 5, 5 and 2 and four runs in all; 0 ms gives one run.
void lv_test_wait(uint32_t ms)
{
    lv_timer_handler();
    while (ms > 0) {
        uint32_t step = std::min<uint32_t>(ms, 5);
        lv_tick_inc(step);
        ms -= step;
        lv_timer_handler();
    }
}

void lv_test_refresh(lv_display_t* disp)
{
    lv_refr_now(disp);
}

uint32_t lv_test_display_get_pixel(lv_display_t* disp, int32_t x, int32_t y)
{
    // Outside the display, or with no display, the result is 0, the same as a black pixel.
    if (!disp || x < 0 || y < 0 || x >= disp->hor || y >= disp->ver) {
        return 0;
    }
    // The framebuffer is row-major; the mask keeps the low three bytes and drops the top one.
    return disp->framebuffer[size_t(y) * disp->hor + x] & 0xFFFFFFu;
}

uint32_t lv_test_display_frames_drawn(lv_display_t* disp)
{
    return disp ? disp->framesDrawn : 0;
}

void lv_test_display_set_full_refresh(lv_display_t* disp, bool full)
{
    if (disp) {
        disp->fullRefresh = full;
    }
}

uint32_t lv_test_objects_laid_out(void)
{
    return Toolkit::laidOutCount();
}

bool lv_test_display_write_png(lv_display_t* disp, const char* path)
{
    if (!disp || !path) {
        return false;
    }
    std::vector<uint8_t> png = encodePng(disp->hor, disp->ver, disp->framebuffer.data());
    // fclose runs on every return once the file has opened.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "wb"), std::fclose);
    if (!f) {
        return false;
    }
    // True only when every byte was written.
    return std::fwrite(png.data(), 1, png.size(), f.get()) == png.size();
}

size_t lv_test_live_object_count(void)
{
    return globals().liveObjects;
}

} // extern "C"
