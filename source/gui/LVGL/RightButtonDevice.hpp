#pragma once

// The SDL mouse feeds two pointer devices from the same SDL events: the mouse
// device, pressed while the left button (or a finger) is down, and the
// right-button device, pressed while the right button is down. Both report the
// same position, taken from one state record that the mouse device owns and
// the right-button device borrows. An event callback tells which button caused
// its event with GUI::isRightButtonEvent.
//
// registerMouseDriver hands this file's mouse pair to the toolkit, in place of
// its built-in one: lv_sdl_mouse_create and the SDL event pump then come here.
// GUI thread only.

#include <cstdint>

#include <lvgl.h>

union SDL_Event;

namespace GUI {

// Zero-filled when made; positions in display pixels.
struct SdlMouseState {
    std::int16_t lastX = 0;
    std::int16_t lastY = 0;
    bool leftButtonDown = false;
    bool rightButtonDown = false;
};

// Null until setRightButtonDevice has run (once, at GUI start).
extern lv_indev_t* rightButtonDevice;

// A pointer device on the mouse's display that shares the mouse's state record;
// null when `mouse` is null or has no state record. It must not outlive the
// mouse device: deleting the mouse also cuts it off from the record.
lv_indev_t* createRightButtonDevice(lv_indev_t* mouse);
void setRightButtonDevice(lv_indev_t* device);
// Whether the event came from the stored right-button device; false for a null
// event and before a device is stored.
bool isRightButtonEvent(lv_event_t* e);

// Makes createMouseDevice and handleMouseEvent the toolkit's SDL mouse pair
// (until lv_deinit); called before lv_sdl_mouse_create.
void registerMouseDriver();
// The mouse device on the default display, read only when the handler asks.
lv_indev_t* createMouseDevice();
// Called by the toolkit's SDL event pump for every event.
void handleMouseEvent(SDL_Event* event);

} // namespace GUI
