/*
 * Feeds the mouse device and the right-button device from SDL events. handleMouseEvent finds the
 * display of the event's window and picks the first listed mouse and right-button device on it.
 * applyEvent updates the shared state record, then the mouse is read at once and the right-button
 * device only when its button changed. The mouse owns the record it was created with and the
 * right-button device borrows it. The delete callbacks cut the borrowers loose and drop each
 * device from its list before the record is freed.
 */
#include "gui/LVGL/RightButtonDevice.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace GUI {

// Cleared by onRightButtonDeleted when the stored device is deleted, so isRightButtonEvent stops
// matching a device that is gone.
lv_indev_t* rightButtonDevice = nullptr;

namespace {

// The toolkit gives no way to ask a device for its read callback, so the
// devices of each kind are remembered here until they are deleted.
std::vector<lv_indev_t*>& mouseDevices()
{
    static std::vector<lv_indev_t*> devices;
    return devices;
}

std::vector<lv_indev_t*>& rightButtonDevices()
{
    static std::vector<lv_indev_t*> devices;
    return devices;
}

bool isListed(const std::vector<lv_indev_t*>& devices, lv_indev_t* device)
{
    return std::find(devices.begin(), devices.end(), device) != devices.end();
}

SdlMouseState* stateOf(lv_indev_t* device)
{
    // Null once the device has been detached or its mouse deleted, so every caller checks it
    // before use.
    return static_cast<SdlMouseState*>(lv_indev_get_driver_data(device));
}

void readMouse(lv_indev_t* device, lv_indev_data_t* data)
{
    const SdlMouseState* state = stateOf(device);
    // A right-button device whose mouse was deleted ends here and leaves `data` untouched.
    if (state == nullptr) {
        return;
    }
    data->point = lv_point_t{state->lastX, state->lastY};
    data->state = state->leftButtonDown ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
}

void readRightButton(lv_indev_t* device, lv_indev_data_t* data)
{
    const SdlMouseState* state = stateOf(device);
    if (state == nullptr) {
        return;
    }
    data->point = lv_point_t{state->lastX, state->lastY};
    data->state = state->rightButtonDown ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
}

// With both the record and the read callback cleared, a later read neither touches the record nor
// calls back into this file.
void detach(lv_indev_t* device)
{
    lv_indev_set_driver_data(device, nullptr);
    lv_indev_set_read_cb(device, nullptr);
}

void onMouseDeleted(lv_event_t* e)
{
    auto* mouse = static_cast<lv_indev_t*>(lv_event_get_target(e));
    // Taken before detach clears the driver data: it is the only pointer to the record freed at
    // the end.
    SdlMouseState* state = stateOf(mouse);
    // A right-button device must not read the record once it is freed.
    for (lv_indev_t* device : rightButtonDevices()) {
        if (stateOf(device) == state) {
            lv_indev_set_driver_data(device, nullptr);
        }
    }
    detach(mouse);
    // std::erase removes every occurrence, so a device listed twice leaves no stale entry.
    std::erase(mouseDevices(), mouse);
    delete state;
}

void onRightButtonDeleted(lv_event_t* e)
{
    auto* device = static_cast<lv_indev_t*>(lv_event_get_target(e));
    detach(device);
    std::erase(rightButtonDevices(), device);
    if (rightButtonDevice == device) {
        rightButtonDevice = nullptr;
    }
}

// Event mode means the toolkit does not poll these devices; handleMouseEvent reads them with
// lv_indev_read.
lv_indev_t* makePointer(lv_indev_read_cb_t readCallback, SdlMouseState* state, lv_event_cb_t onDeleted)
{
    lv_indev_t* device = lv_indev_create();
    lv_indev_set_type(device, LV_INDEV_TYPE_POINTER);
    lv_indev_set_read_cb(device, readCallback);
    lv_indev_set_driver_data(device, state);
    lv_indev_set_mode(device, LV_INDEV_MODE_EVENT);
    lv_indev_add_event_cb(device, onDeleted, LV_EVENT_DELETE, nullptr);
    return device;
}

// Window pixels (or a finger's 0..1 share of the display) to display pixels,
// truncated toward zero. Clamped first, as a float beyond int16 has no
// defined conversion.
std::int16_t toDisplayPixel(float value)
{
    // A NaN would pass std::clamp unchanged and then convert with undefined behaviour, so it maps
    // to 0.
    if (std::isnan(value)) {
        return 0;
    }
    constexpr float kLowest = std::numeric_limits<std::int16_t>::min();
    constexpr float kHighest = std::numeric_limits<std::int16_t>::max();
    // The cast truncates toward zero, so 40000.0 gives 32767 and -1.5 gives -1.
    return static_cast<std::int16_t>(std::clamp(value, kLowest, kHighest));
}

// Only window, mouse-motion, button and finger events name a window here; any other kind gives
// none and handleMouseEvent ignores it.
std::optional<std::uint32_t> windowOf(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT:
        return event.window.windowID;
    case SDL_MOUSEMOTION:
        return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return event.button.windowID;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
        return event.tfinger.windowID;
    default:
        return std::nullopt;
    }
}

// Walks the toolkit's own device list, so the match is the first listed device in the toolkit's
// order, not in the vector's.
lv_indev_t* firstListedOn(const std::vector<lv_indev_t*>& devices, lv_display_t* display)
{
    for (lv_indev_t* device = lv_indev_get_next(nullptr); device != nullptr; device = lv_indev_get_next(device)) {
        if (isListed(devices, device) && lv_indev_get_display(device) == display) {
            return device;
        }
    }
    return nullptr;
}

struct DisplayGeometry {
    float width;
    float height;
    float zoom;
};

// Applies one event to the record; true when the right button changed.
bool applyEvent(const SDL_Event& event, const DisplayGeometry& display, SdlMouseState& state)
{
    // Window pixels are divided by the zoom: at zoom 2, window x 300 becomes display x 150.
    const auto takePosition = [&](float windowX, float windowY) {
        state.lastX = toDisplayPixel(windowX / display.zoom);
        state.lastY = toDisplayPixel(windowY / display.zoom);
    };
    // A finger's share is scaled by the display resolution and then divided by the zoom: share 0.5
    // on an 800-wide display at zoom 2 gives 0.5 × 800 / 2 = 200.
    const auto takeFinger = [&](float shareX, float shareY) {
        takePosition(display.width * shareX, display.height * shareY);
    };

    switch (event.type) {
    case SDL_WINDOWEVENT:
        // Leaving the window releases both buttons, so no press stays held. A change is reported
        // only when the right button was down.
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
            state.leftButtonDown = false;
            const bool rightWasDown = state.rightButtonDown;
            state.rightButtonDown = false;
            return rightWasDown;
        }
        return false;
    case SDL_MOUSEMOTION:
        takePosition(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
        return false;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
            state.leftButtonDown = true;
        } else if (event.button.button == SDL_BUTTON_RIGHT) {
            state.rightButtonDown = true;
        } else {
            // Any other button changes nothing, not even the position.
            return false;
        }
        takePosition(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
        return event.button.button == SDL_BUTTON_RIGHT;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) {
            state.leftButtonDown = false;
        } else if (event.button.button == SDL_BUTTON_RIGHT) {
            state.rightButtonDown = false;
            // A right release always reports a change, even if the record already showed the
            // button up.
            return true;
        }
        return false;
    case SDL_FINGERDOWN:
        // Fingers drive only the left-button state, so a touch never presses the right-button
        // device.
        state.leftButtonDown = true;
        takeFinger(event.tfinger.x, event.tfinger.y);
        return false;
    case SDL_FINGERUP:
        state.leftButtonDown = false;
        takeFinger(event.tfinger.x, event.tfinger.y);
        return false;
    case SDL_FINGERMOTION:
        takeFinger(event.tfinger.x, event.tfinger.y);
        return false;
    default:
        return false;
    }
}

} // namespace

lv_indev_t* createRightButtonDevice(lv_indev_t* mouse)
{
    // A mouse already cut off from its record gets no partner.
    if (mouse == nullptr || stateOf(mouse) == nullptr) {
        return nullptr;
    }
    lv_indev_t* device = makePointer(readRightButton, stateOf(mouse), onRightButtonDeleted);
    // Put on the mouse's display so that handleMouseEvent finds both devices for the same window.
    lv_indev_set_display(device, lv_indev_get_display(mouse));
    rightButtonDevices().push_back(device);
    return device;
}

void setRightButtonDevice(lv_indev_t* device)
{
    rightButtonDevice = device;
}

bool isRightButtonEvent(lv_event_t* e)
{
    if (e == nullptr || rightButtonDevice == nullptr) {
        return false;
    }
    return lv_event_get_indev(e) == rightButtonDevice;
}

void registerMouseDriver()
{
    lv_sdl_mouse_set_driver(createMouseDevice, handleMouseEvent);
}

lv_indev_t* createMouseDevice()
{
    // The record allocated here is freed only in onMouseDeleted.
    lv_indev_t* mouse = makePointer(readMouse, new SdlMouseState(), onMouseDeleted);
    mouseDevices().push_back(mouse);
    return mouse;
}

void handleMouseEvent(SDL_Event* event)
{
    if (event == nullptr) {
        return;
    }
    const std::optional<std::uint32_t> window = windowOf(*event);
    if (!window) {
        return;
    }
    // An event whose window has no toolkit display is dropped.
    lv_display_t* display = lv_sdl_get_disp_from_win_id(*window);
    if (display == nullptr) {
        return;
    }
    lv_indev_t* mouse = firstListedOn(mouseDevices(), display);
    lv_indev_t* rightButton = firstListedOn(rightButtonDevices(), display);
    // Without a mouse and its record on that display, nothing is updated and the right-button
    // device is not read either.
    if (mouse == nullptr || stateOf(mouse) == nullptr) {
        return;
    }
    const DisplayGeometry geometry{static_cast<float>(lv_display_get_horizontal_resolution(display)),
                                   static_cast<float>(lv_display_get_vertical_resolution(display)),
                                   lv_sdl_window_get_zoom(display)};
    const bool rightChanged = applyEvent(*event, geometry, *stateOf(mouse));
    // Read after the record is updated, so the device reports this event's position and button.
    // The mouse is read on every event that gets this far.
    lv_indev_read(mouse);
    if (rightButton != nullptr && rightChanged) {
        lv_indev_read(rightButton);
    }
}

} // namespace GUI
