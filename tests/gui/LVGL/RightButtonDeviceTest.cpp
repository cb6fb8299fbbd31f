/*
 * Tests the right-button pointer device, which reads the same state record as the SDL mouse
 * device, and isRightButtonEvent. SdlPointers opens an 800x480 window on SDL's dummy driver,
 * creates the mouse, builds the right-button device from it and stores that device globally.
 * Synthetic events from toSdl are either fed straight to lv_sdl_mouse_handler or, in
 * ClickRecorder, pushed onto SDL's queue for LVGL to pump. A table of event sequences checks the
 * shared record and what each device then reports; further tests check which events read the
 * mouse, clamping, the click events an object sees, and that deleting either device leaves the
 * other usable.
 */
#include "gui/LVGL/RightButtonDevice.hpp"

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

namespace {

// One synthetic SDL event, built for the window under test unless it names
// another window.
struct Input {
    enum Kind { Motion, ButtonDown, ButtonUp, Leave, Enter, FingerDown, FingerUp, FingerMotion, KeyDown } kind;
    float x = 0;
    float y = 0;
    Uint8 button = 0;
    Uint32 windowOffset = 0; // added to the window id: non-zero names a window the toolkit does not know
};

Input motion(float x, float y)
{
    return {Input::Motion, x, y};
}
Input down(Uint8 button, float x, float y)
{
    return {Input::ButtonDown, x, y, button};
}
Input up(Uint8 button, float x, float y)
{
    return {Input::ButtonUp, x, y, button};
}
Input leave()
{
    return {Input::Leave};
}
// Finger positions are fractions of the window, as SDL touch events carry them; 0.5 and 0.25 land
// at 400 and 120 on the 800x480 window.
Input finger(Input::Kind kind, float shareX, float shareY)
{
    return {kind, shareX, shareY};
}

// Only the union member matching the event type is filled. Pointer positions are truncated to
// integers, and a key event always carries the 'a' key.
SDL_Event toSdl(const Input& input, Uint32 windowId)
{
    SDL_Event event{};
    const Uint32 window = windowId + input.windowOffset;
    switch (input.kind) {
    case Input::Motion:
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = window;
        event.motion.x = static_cast<Sint32>(input.x);
        event.motion.y = static_cast<Sint32>(input.y);
        break;
    case Input::ButtonDown:
    case Input::ButtonUp:
        event.type = input.kind == Input::ButtonDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = window;
        event.button.button = input.button;
        event.button.x = static_cast<Sint32>(input.x);
        event.button.y = static_cast<Sint32>(input.y);
        break;
    case Input::Leave:
    case Input::Enter:
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = window;
        event.window.event = input.kind == Input::Leave ? SDL_WINDOWEVENT_LEAVE : SDL_WINDOWEVENT_ENTER;
        break;
    case Input::FingerDown:
    case Input::FingerUp:
    case Input::FingerMotion:
        event.type = input.kind == Input::FingerDown ? SDL_FINGERDOWN
            : input.kind == Input::FingerUp          ? SDL_FINGERUP
                                                     : SDL_FINGERMOTION;
        event.tfinger.windowID = window;
        event.tfinger.x = input.x;
        event.tfinger.y = input.y;
        break;
    case Input::KeyDown:
        event.type = SDL_KEYDOWN;
        event.key.windowID = window;
        event.key.keysym.sym = SDLK_a;
        break;
    }
    return event;
}

struct PointerView {
    int x;
    int y;
    bool pressed;

    bool operator==(const PointerView&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PointerView& view)
{
    return out << "(" << view.x << ", " << view.y << (view.pressed ? ", pressed)" : ", released)");
}

// What a device reports: its point and whether its state is pressed.
PointerView viewOf(lv_indev_t* device)
{
    lv_point_t point{};
    lv_indev_get_point(device, &point);
    return {point.x, point.y, lv_indev_get_state(device) == LV_INDEV_STATE_PRESSED};
}

// An SDL window with the mouse and the right-button device, as the GUI
// thread makes them, on SDL's window-less video driver.
class SdlPointers : public ::testing::Test {
protected:
    // The right-button device is built from the mouse because it needs the mouse's record, so the
    // mouse must exist first; a failed ASSERT here stops the test before it runs.
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        lv_init();
        display = lv_sdl_window_create(800, 480);
        ASSERT_NE(display, nullptr) << SDL_GetError();
        windowId = SDL_GetWindowID(static_cast<SDL_Window*>(lv_sdl_window_get_window(display)));
        GUI::registerMouseDriver();
        mouse = lv_sdl_mouse_create();
        rightButton = GUI::createRightButtonDevice(mouse);
        ASSERT_NE(rightButton, nullptr);
        GUI::setRightButtonDevice(rightButton);
    }

    void TearDown() override { lv_deinit(); }

    void feed(const std::vector<Input>& inputs)
    {
        for (const Input& input : inputs) {
            SDL_Event event = toSdl(input, windowId);
            lv_sdl_mouse_handler(&event);
        }
    }

    // The record both devices read, reached through the mouse's driver data.
    GUI::SdlMouseState& state() { return *static_cast<GUI::SdlMouseState*>(lv_indev_get_driver_data(mouse)); }

    lv_display_t* display = nullptr;
    Uint32 windowId = 0;
    lv_indev_t* mouse = nullptr;
    lv_indev_t* rightButton = nullptr;
};

// Both are event-driven pointers on the window's display, sharing one driver-data pointer whose
// record starts at zero.
TEST_F(SdlPointers, BothDevicesShareOneZeroFilledRecordOnTheWindowsDisplay)
{
    EXPECT_EQ(lv_indev_get_type(mouse), LV_INDEV_TYPE_POINTER);
    EXPECT_EQ(lv_indev_get_type(rightButton), LV_INDEV_TYPE_POINTER);
    EXPECT_EQ(lv_indev_get_mode(mouse), LV_INDEV_MODE_EVENT);
    EXPECT_EQ(lv_indev_get_mode(rightButton), LV_INDEV_MODE_EVENT);
    EXPECT_EQ(lv_indev_get_display(mouse), display);
    EXPECT_EQ(lv_indev_get_display(rightButton), display);
    EXPECT_EQ(lv_indev_get_driver_data(rightButton), lv_indev_get_driver_data(mouse));
    EXPECT_EQ(state().lastX, 0);
    EXPECT_EQ(state().lastY, 0);
    EXPECT_FALSE(state().leftButtonDown);
    EXPECT_FALSE(state().rightButtonDown);
}

// One table row: zoom, input sequence, expected record and what each device reports.
struct EventCase {
    std::string name;
    float zoom;
    std::vector<Input> inputs;
    GUI::SdlMouseState expectedState;
    PointerView expectedMouse;
    PointerView expectedRightButton;
};

// Worked values: at zoom 2, 301 / 2 = 150.5 and 99 / 2 = 49.5 truncate to 150 and 49. A release
// does not move the record, so a left release keeps 10,20 and a right release keeps the last
// motion's 200,210. The right-button device keeps its press position while pressed. Fingers scale
// by the window: 0.1 gives 80 and 48, and at zoom 2 a 0.5 touch gives 200 and 120.
std::vector<EventCase> eventCases()
{
    constexpr Uint8 left = SDL_BUTTON_LEFT;
    constexpr Uint8 right = SDL_BUTTON_RIGHT;
    constexpr Uint8 middle = SDL_BUTTON_MIDDLE;
    // A window id 1000 above the test window's, which LVGL does not know.
    Input otherWindow = motion(300, 300);
    otherWindow.windowOffset = 1000;
    return {
        {"MotionMovesOnlyTheMouse", 1, {motion(120, 45)}, {120, 45, false, false}, {120, 45, false}, {0, 0, false}},
        {"MotionIsDividedByTheZoomAndTruncated",
         2,
         {motion(301, 99)},
         {150, 49, false, false},
         {150, 49, false},
         {0, 0, false}},
        {"LeftPressTakesThePosition", 1, {down(left, 10, 20)}, {10, 20, true, false}, {10, 20, true}, {0, 0, false}},
        {"LeftReleaseKeepsThePressPosition",
         1,
         {down(left, 10, 20), up(left, 300, 300)},
         {10, 20, false, false},
         {10, 20, false},
         {0, 0, false}},
        {"RightPressPressesOnlyTheRightButtonDevice",
         1,
         {down(right, 50, 60)},
         {50, 60, false, true},
         {50, 60, false},
         {50, 60, true}},
        {"RightButtonDeviceKeepsThePressPositionWhileTheMouseMoves",
         1,
         {down(right, 50, 60), motion(200, 210)},
         {200, 210, false, true},
         {200, 210, false},
         {50, 60, true}},
        {"RightReleaseIsReadAtTheLastMotion",
         1,
         {down(right, 50, 60), motion(200, 210), up(right, 220, 230)},
         {200, 210, false, false},
         {200, 210, false},
         {200, 210, false}},
        {"RightPressAtZoomTwo", 2, {down(right, 81, 41)}, {40, 20, false, true}, {40, 20, false}, {40, 20, true}},
        {"LeavingReleasesBothButtons",
         1,
         {down(left, 5, 5), down(right, 6, 6), leave()},
         {6, 6, false, false},
         {6, 6, false},
         {6, 6, false}},
        {"LeavingWithTheRightButtonUpDoesNotReadIt",
         1,
         {down(right, 40, 40), up(right, 0, 0), motion(90, 90), leave()},
         {90, 90, false, false},
         {90, 90, false},
         {40, 40, false}},
        {"MiddleButtonChangesNothing",
         1,
         {motion(7, 8), down(middle, 70, 80), up(middle, 70, 80)},
         {7, 8, false, false},
         {7, 8, false},
         {0, 0, false}},
        {"OtherWindowEventsChangeNothing",
         1,
         {down(left, 3, 4), Input{Input::Enter}},
         {3, 4, true, false},
         {3, 4, true},
         {0, 0, false}},
        {"TouchActsAsTheLeftButton",
         1,
         {finger(Input::FingerDown, 0.5f, 0.25f)},
         {400, 120, true, false},
         {400, 120, true},
         {0, 0, false}},
        {"FingerMotionAndLiftMoveThePoint",
         1,
         {finger(Input::FingerDown, 0.5f, 0.25f), finger(Input::FingerMotion, 0.25f, 0.5f),
          finger(Input::FingerUp, 0.1f, 0.1f)},
         {80, 48, false, false},
         {80, 48, false},
         {0, 0, false}},
        {"TouchIsDividedByTheZoom",
         2,
         {finger(Input::FingerDown, 0.5f, 0.5f)},
         {200, 120, true, false},
         {200, 120, true},
         {0, 0, false}},
        {"EventsOfAnUnknownWindowAreIgnored",
         1,
         {otherWindow, Input{Input::KeyDown}},
         {0, 0, false, false},
         {0, 0, false},
         {0, 0, false}},
    };
}

class SdlPointerEvents : public SdlPointers, public ::testing::WithParamInterface<EventCase> {};

TEST_P(SdlPointerEvents, UpdateTheRecordAndReadTheDevices)
{
    const EventCase& c = GetParam();
    // The zoom is set before feeding, since it scales every incoming position.
    lv_sdl_window_set_zoom(display, c.zoom);
    feed(c.inputs);
    EXPECT_EQ(state().lastX, c.expectedState.lastX);
    EXPECT_EQ(state().lastY, c.expectedState.lastY);
    EXPECT_EQ(state().leftButtonDown, c.expectedState.leftButtonDown);
    EXPECT_EQ(state().rightButtonDown, c.expectedState.rightButtonDown);
    EXPECT_EQ(viewOf(mouse), c.expectedMouse);
    EXPECT_EQ(viewOf(rightButton), c.expectedRightButton);
}

// Test names come from each case's name, so names must stay valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Table, SdlPointerEvents, ::testing::ValuesIn(eventCases()), [](const auto& info) {
    return info.param.name;
});

// A record changed behind the devices' backs shows whether an event read them.
TEST_F(SdlPointers, EveryEventOfTheWindowReadsTheMouseAndOnlyThose)
{
    struct ReadCase {
        const char* name;
        Input input;
        bool readsMouse;
    };
    Input otherWindow = down(SDL_BUTTON_MIDDLE, 1, 1);
    otherWindow.windowOffset = 1000;
    const ReadCase cases[] = {
        {"middle button", down(SDL_BUTTON_MIDDLE, 1, 1), true},
        {"window enter", Input{Input::Enter}, true},
        {"left release", up(SDL_BUTTON_LEFT, 1, 1), true},
        {"unknown window", otherWindow, false},
        {"key press", Input{Input::KeyDown}, false},
    };
    std::int16_t marker = 100;
    for (const ReadCase& c : cases) {
        ++marker;
        state().lastX = marker;
        feed({c.input});
        lv_point_t point{};
        lv_indev_get_point(mouse, &point);
        EXPECT_EQ(point.x == marker, c.readsMouse) << c.name;
    }
}

// 1e6 times 800 and -1e6 times 480 lie far outside a 16-bit coordinate, so they clamp to 32767 and
// -32768.
TEST_F(SdlPointers, PositionsBeyondTheDeviceRangeAreClamped)
{
    feed({finger(Input::FingerDown, 1.0e6f, -1.0e6f)});
    EXPECT_EQ(state().lastX, 32767);
    EXPECT_EQ(state().lastY, -32768);
}

// What an object's event callback sees for a click of either button, with the
// events going through SDL's queue and the toolkit's event pump.
class ClickRecorder : public SdlPointers {
protected:
    // One recorded event: its code and whether isRightButtonEvent said it came from the
    // right-button device.
    struct Seen {
        lv_event_code_t code;
        bool right;

        bool operator==(const Seen&) const = default;
    };

    // The manual tick makes lv_test_wait advance time itself. The 80-pixel target at 100,100
    // contains the clicked point 140,140, and the layout update gives it real coordinates before
    // any hit test.
    void SetUp() override
    {
        SdlPointers::SetUp();
        lv_test_use_manual_tick();
        lv_obj_t* screen = lv_obj_create(nullptr);
        lv_screen_load(screen);
        target = lv_obj_create(screen);
        lv_obj_set_pos(target, 100, 100);
        lv_obj_set_size(target, 80, 80);
        lv_obj_add_flag(target, LV_OBJ_FLAG_CLICKABLE);
        lv_obj_add_event_cb(target, record, LV_EVENT_ALL, &seen);
        lv_obj_update_layout(screen);
    }

    // Only press, release and click are kept, so the record stays free of the other events LVGL
    // sends.
    static void record(lv_event_t* e)
    {
        const lv_event_code_t code = lv_event_get_code(e);
        if (code == LV_EVENT_PRESSED || code == LV_EVENT_CLICKED || code == LV_EVENT_RELEASED) {
            static_cast<std::vector<Seen>*>(lv_event_get_user_data(e))->push_back({code, GUI::isRightButtonEvent(e)});
        }
    }

    // The three events go onto SDL's queue and reach the devices only while lv_test_wait runs 20
    // ms of LVGL time.
    void clickThroughTheEventPump(Uint8 button)
    {
        for (const Input& input : {motion(140, 140), down(button, 140, 140), up(button, 140, 140)}) {
            SDL_Event event = toSdl(input, windowId);
            ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        }
        lv_test_wait(20);
    }

    lv_obj_t* target = nullptr;
    std::vector<Seen> seen;
};

TEST_F(ClickRecorder, RightClickEventsComeFromTheRightButtonDevice)
{
    clickThroughTheEventPump(SDL_BUTTON_RIGHT);
    const std::vector<Seen> expected{{LV_EVENT_PRESSED, true}, {LV_EVENT_RELEASED, true}, {LV_EVENT_CLICKED, true}};
    EXPECT_EQ(seen, expected);
}

TEST_F(ClickRecorder, LeftClickEventsDoNot)
{
    clickThroughTheEventPump(SDL_BUTTON_LEFT);
    const std::vector<Seen> expected{{LV_EVENT_PRESSED, false}, {LV_EVENT_RELEASED, false}, {LV_EVENT_CLICKED, false}};
    EXPECT_EQ(seen, expected);
}

// With no device stored every click event counts as left, and a null event is never a right-button
// event.
TEST_F(ClickRecorder, NoEventIsARightButtonEventBeforeTheDeviceIsStored)
{
    GUI::setRightButtonDevice(nullptr);
    clickThroughTheEventPump(SDL_BUTTON_RIGHT);
    ASSERT_FALSE(seen.empty());
    for (const Seen& s : seen) {
        EXPECT_FALSE(s.right);
    }
    EXPECT_FALSE(GUI::isRightButtonEvent(nullptr));
}

// Creation returns null for a null mouse and for a device that has no record.
TEST_F(SdlPointers, ARightButtonDeviceNeedsAMouseWithARecord)
{
    EXPECT_EQ(GUI::createRightButtonDevice(nullptr), nullptr);
    lv_indev_t* bare = lv_indev_create();
    EXPECT_EQ(GUI::createRightButtonDevice(bare), nullptr);
}

// Deleting the mouse clears the right-button device's driver data, so a later read or event leaves
// its last report, pressed at 10,10, unchanged.
TEST_F(SdlPointers, DeletingTheMouseCutsTheRightButtonDeviceOffTheFreedRecord)
{
    feed({down(SDL_BUTTON_RIGHT, 10, 10)});
    lv_indev_delete(mouse);
    mouse = nullptr;
    EXPECT_EQ(lv_indev_get_driver_data(rightButton), nullptr);
    // Neither reading the right-button device nor more events touch the freed record.
    lv_indev_read(rightButton);
    feed({up(SDL_BUTTON_RIGHT, 10, 10), leave()});
    EXPECT_EQ(viewOf(rightButton), (PointerView{10, 10, true}));
}

// Deleting the right-button device clears the stored global; the mouse still follows motion to
// 20,30, unpressed, since a right press never presses the mouse.
TEST_F(SdlPointers, DeletingTheRightButtonDeviceLeavesTheMouseWorking)
{
    lv_indev_delete(rightButton);
    rightButton = nullptr;
    EXPECT_EQ(GUI::rightButtonDevice, nullptr);
    feed({down(SDL_BUTTON_RIGHT, 10, 10), motion(20, 30)});
    EXPECT_EQ(viewOf(mouse), (PointerView{20, 30, false}));
}

} // namespace
