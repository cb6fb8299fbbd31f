// The SDL driver on SDL's dummy video driver: SDL events pushed into the queue go
// through the event pump to the keyboard and mouse devices.

#include <lv_test_hooks.h>
#include <lvgl.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Filled by the LV_EVENT_KEY callback in the keyboard test and cleared in SetUp. A capture-less
// lambda is the only kind that converts to lv_event_cb_t, so the callback's results have to go
// through state at file scope, as clicks does.
std::vector<uint32_t> keys;
int clicks = 0;

class ToolkitSdlDriverTest : public ::testing::Test {
protected:
    // Each test starts from a fresh toolkit with one 200 x 100 SDL window, and the file-scope
    // counters are reset. SDL_GetError is printed with the assertion, so a failed window creation
    // shows SDL's reason.
    void SetUp() override
    {
        // Overwrite flag 1 replaces any SDL_VIDEODRIVER already in the environment. This has to
        // happen before the window is created, so the tests never need a real display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        lv_init();
        disp = lv_sdl_window_create(200, 100);
        ASSERT_NE(disp, nullptr) << SDL_GetError();
        lv_test_use_manual_tick();
        // Every pushed event carries this ID, and lv_sdl_get_disp_from_win_id maps it back to
        // disp. Events with the wrong ID would not be tied to this window.
        windowId = SDL_GetWindowID(static_cast<SDL_Window*>(lv_sdl_window_get_window(disp)));
        keys.clear();
        clicks = 0;
    }
    // Takes the toolkit down first, then SDL, which is the reverse of SetUp's order.
    void TearDown() override
    {
        lv_deinit();
        SDL_Quit();
    }

    // The event is zeroed and then given this window's ID. SDL_strlcpy truncates to the fixed text
    // buffer and always NUL-terminates. The event stays in SDL's queue until the pump reads it.
    void pushText(const char* text)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = windowId;
        SDL_strlcpy(e.text.text, text, sizeof e.text.text);
        SDL_PushEvent(&e);
    }

    void pushKey(SDL_Keycode sym)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = windowId;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
    }

    // Always the left button. Pass SDL_MOUSEBUTTONDOWN or SDL_MOUSEBUTTONUP as type, with x and y
    // in window pixels.
    void pushButton(uint32_t type, int x, int y)
    {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = windowId;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }

    lv_display_t* disp = nullptr;
    uint32_t windowId = 0;
};

} // namespace

TEST_F(ToolkitSdlDriverTest, KeyboardTurnsTextAndSpecialKeysIntoLvglKeys)
{
    lv_indev_t* kb = lv_sdl_keyboard_create();
    lv_group_t* g = lv_group_create();
    lv_obj_t* target = lv_obj_create(lv_screen_active());
    lv_group_add_obj(g, target);
    // The group sends keys to its focused object, and target is its only member.
    lv_indev_set_group(kb, g);
    lv_obj_add_event_cb(
        target,
        [](lv_event_t* e) {
            keys.push_back(lv_event_get_key(e));
        },
        LV_EVENT_KEY, nullptr);
    pushText(" ");
    pushText("s");
    pushKey(SDLK_UP);
    pushKey(SDLK_RETURN);
    pushKey(SDLK_ESCAPE);
    pushKey(SDLK_BACKSPACE);
    pushKey(SDLK_a); // printable keys arrive as text input, not as key presses
    lv_test_wait(10);
    // 32 and 115 are the codes of " " and "s", because text input yields the character itself. The
    // four special keys become LV_KEY_ constants, and the key-down for SDLK_a adds nothing.
    EXPECT_EQ(keys, (std::vector<uint32_t>{32, 115, LV_KEY_UP, LV_KEY_ENTER, LV_KEY_ESC, LV_KEY_BACKSPACE}));
}

TEST_F(ToolkitSdlDriverTest, DefaultMouseClicksTheObjectUnderThePointer)
{
    lv_sdl_mouse_create();
    lv_obj_t* b = lv_button_create(lv_screen_active());
    lv_obj_set_pos(b, 10, 10);
    lv_obj_set_size(b, 50, 30);
    lv_obj_add_event_cb(
        b,
        [](lv_event_t*) {
            ++clicks;
        },
        LV_EVENT_CLICKED, nullptr);
    // The button then covers x 10..59 and y 10..39. A press and release at 20,20 falls inside it.
    // The pair at 150,80 falls on the screen, not the button, so clicks ends at 1.
    lv_obj_update_layout(b);
    pushButton(SDL_MOUSEBUTTONDOWN, 20, 20);
    pushButton(SDL_MOUSEBUTTONUP, 20, 20);
    pushButton(SDL_MOUSEBUTTONDOWN, 150, 80);
    pushButton(SDL_MOUSEBUTTONUP, 150, 80);
    lv_test_wait(10);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(lv_sdl_get_disp_from_win_id(windowId), disp);
    // An ID with no window behind it yields null rather than some display.
    EXPECT_EQ(lv_sdl_get_disp_from_win_id(windowId + 100), nullptr);
}

namespace {

int ownMiceCreated = 0;
std::vector<uint32_t> ownMouseEvents;

// Counts its calls and returns null. That way, a null from lv_sdl_mouse_create shows the call went
// through this function.
lv_indev_t* createOwnMouse()
{
    ++ownMiceCreated;
    return nullptr;
}

// Every SDL event reaches the handler; the window's own are left out here.
void handleOwnMouseEvent(SDL_Event* event)
{
    if (event->type != SDL_WINDOWEVENT) {
        ownMouseEvents.push_back(event->type);
    }
}

} // namespace

TEST_F(ToolkitSdlDriverTest, ARegisteredMousePairTakesThePlaceOfTheBuiltInOneUntilDeinit)
{
    ownMiceCreated = 0;
    ownMouseEvents.clear();
    lv_sdl_mouse_set_driver(createOwnMouse, handleOwnMouseEvent);
    EXPECT_EQ(lv_sdl_mouse_create(), nullptr);
    EXPECT_EQ(ownMiceCreated, 1);
    pushButton(SDL_MOUSEBUTTONDOWN, 20, 20);
    pushButton(SDL_MOUSEBUTTONUP, 20, 20);
    lv_test_wait(10);
    EXPECT_EQ(ownMouseEvents, (std::vector<uint32_t>{SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}));

    // After a fresh init and window, lv_sdl_mouse_create returns a real device and the counter
    // stays at 1, so the registered pair did not survive lv_deinit.
    lv_deinit();
    lv_init();
    disp = lv_sdl_window_create(200, 100);
    ASSERT_NE(disp, nullptr) << SDL_GetError();
    EXPECT_NE(lv_sdl_mouse_create(), nullptr);
    EXPECT_EQ(ownMiceCreated, 1);
}

TEST_F(ToolkitSdlDriverTest, ResizedWindowResizesTheDisplayAndItsScreen)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = windowId;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    // data1 and data2 carry the new width and height, 300 x 150. A single wait carries them to the
    // display and to the size of its active screen.
    e.window.data1 = 300;
    e.window.data2 = 150;
    SDL_PushEvent(&e);
    lv_test_wait(10);
    EXPECT_EQ(lv_display_get_horizontal_resolution(disp), 300);
    EXPECT_EQ(lv_obj_get_width(lv_screen_active()), 300);
    EXPECT_EQ(lv_obj_get_height(lv_screen_active()), 150);
}

TEST_F(ToolkitSdlDriverTest, ClosingTheWindowEndsTheProcessWithStatusZero)
{
    // In the threadsafe style, gtest runs the test again in a new process for the child, so SetUp
    // runs there afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
            for (int i = 0; i < 100; ++i) {
                // Up to 100 waits of 10 ms give the pump time to act on SDL_QUIT. If it never
                // does, exit code 3 fails the ExitedWithCode(0) check.
                lv_test_wait(10);
            }
            std::_Exit(3); // not reached when the pump handles the quit event
        },
        ::testing::ExitedWithCode(0), "");
}
