// A small scene in a real SDL window on the X display (Xvfb under the test runner),
// screenshotted from the X server with xwd and checked for its colours; keys
// typed into the window and a SIGTERM reach the program.

#include <lv_test_hooks.h>
#include <lvgl.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/Polling.hpp"

// Last: it brings Xlib, whose macros (Bool, Status, None) other headers must not see.
#include <SDL_syswm.h>

namespace {

// The root window as an XWD dump: a big-endian header, the colour map, then the pixels.
struct Screenshot {
    uint32_t width = 0, height = 0, bytesPerLine = 0, bitsPerPixel = 0, byteOrder = 0;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0, bytesPerPixel = 0;
    std::vector<unsigned char> pixels;

    static uint32_t be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

    bool load(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
        if (data.size() < 100) {
            return false;
        }
        auto field = [&](int i) {
            return be32(&data[size_t(i) * 4]);
        };
        uint32_t headerSize = field(0);
        width = field(4);
        height = field(5);
        byteOrder = field(7);
        bitsPerPixel = field(11);
        bytesPerLine = field(12);
        redMask = field(14);
        greenMask = field(15);
        blueMask = field(16);
        uint32_t ncolors = field(19);
        size_t offset = headerSize + size_t(ncolors) * 12;
        bytesPerPixel = bitsPerPixel / 8;
        if ((bytesPerPixel != 3 && bytesPerPixel != 4) || data.size() < offset + size_t(bytesPerLine) * height) {
            return false;
        }
        pixels.assign(data.begin() + long(offset), data.end());
        return true;
    }

    static uint32_t channel(uint32_t pixel, uint32_t mask)
    {
        if (!mask) {
            return 0;
        }
        int shift = 0;
        while (!((mask >> shift) & 1)) {
            ++shift;
        }
        return (pixel & mask) >> shift;
    }

    uint32_t rgb(uint32_t x, uint32_t y) const
    {
        const unsigned char* p = &pixels[size_t(y) * bytesPerLine + size_t(x) * bytesPerPixel];
        uint32_t v = 0;
        for (uint32_t i = 0; i < bytesPerPixel; ++i) {
            v |= uint32_t(p[i]) << (8 * (byteOrder == 0 ? i : bytesPerPixel - 1 - i));
        }
        return (channel(v, redMask) << 16) | (channel(v, greenMask) << 8) | channel(v, blueMask);
    }
};

bool near(uint32_t a, uint32_t b)
{
    for (int s = 0; s <= 16; s += 8) {
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 8) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(ToolkitWindowXvfbTest, DemoSceneReachesTheXServer)
{
    if (!std::getenv("DISPLAY")) {
        GTEST_SKIP() << "no X display";
    }
    lv_init();
    lv_display_t* disp = lv_sdl_window_create(320, 240);
    ASSERT_NE(disp, nullptr) << SDL_GetError();
    lv_sdl_window_set_title(disp, "Quorvane");
    lv_test_use_manual_tick();

    lv_obj_t* scr = lv_screen_active();
    lv_obj_set_style_bg_color(scr, lv_color_hex(0x2040C0), 0);
    lv_obj_t* box = lv_obj_create(scr);
    lv_obj_set_pos(box, 40, 40);
    lv_obj_set_size(box, 100, 80);
    lv_obj_set_style_bg_color(box, lv_color_hex(0xFF8000), 0);
    lv_obj_set_style_radius(box, 0, 0);
    lv_obj_set_style_border_width(box, 0, 0);
    lv_obj_t* label = lv_label_create(scr);
    lv_label_set_text(label, "Quorvane");
    lv_obj_align(label, LV_ALIGN_BOTTOM_MID, 0, -10);

    // Let the event pump map the window and the refresh timer draw and present it.
    for (int i = 0; i < 10; ++i) {
        lv_test_wait(40);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    lv_obj_invalidate(scr);
    lv_test_wait(40);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    int wx = 0;
    int wy = 0;
    SDL_GetWindowPosition(static_cast<SDL_Window*>(lv_sdl_window_get_window(disp)), &wx, &wy);
    std::string path = std::string(QV_BINARY_DIR) + "/ToolkitWindowXvfbTest.xwd";
    std::string command = "xwd -root -silent > '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Screenshot shot;
    ASSERT_TRUE(shot.load(path));
    ASSERT_GE(shot.width, uint32_t(wx + 320));
    ASSERT_GE(shot.height, uint32_t(wy + 240));
    EXPECT_TRUE(near(shot.rgb(wx + 90, wy + 80), 0xFF8000)) << std::hex << shot.rgb(wx + 90, wy + 80);
    EXPECT_TRUE(near(shot.rgb(wx + 10, wy + 10), 0x2040C0)) << std::hex << shot.rgb(wx + 10, wy + 10);
    EXPECT_TRUE(near(shot.rgb(wx + 300, wy + 60), 0x2040C0)) << std::hex << shot.rgb(wx + 300, wy + 60);
    lv_deinit();
}

namespace {

// The window's pixels as the X server holds them, from a dump of the root window.
bool windowPixels(lv_display_t* disp, Screenshot& shot, int& wx, int& wy)
{
    SDL_GetWindowPosition(static_cast<SDL_Window*>(lv_sdl_window_get_window(disp)), &wx, &wy);
    const std::string path = std::string(QV_BINARY_DIR) + "/ToolkitWindowXvfbTest.partial.xwd";
    const std::string command = "xwd -root -silent > '" + path + "'";
    const bool taken = std::system(command.c_str()) == 0 && shot.load(path);
    std::remove(path.c_str());
    return taken;
}

// The first pixels (at most five) where the window as the X server shows it
// differs from the framebuffer; empty when it shows the framebuffer whole.
std::string differences(lv_display_t* disp, int zoom)
{
    Screenshot shot;
    int wx = 0;
    int wy = 0;
    if (!windowPixels(disp, shot, wx, wy) || shot.width < uint32_t(wx + 200 * zoom)
        || shot.height < uint32_t(wy + 120 * zoom)) {
        return "no dump of the whole window";
    }
    std::string found;
    int differing = 0;
    for (int y = 0; y < 120 * zoom; ++y) {
        for (int x = 0; x < 200 * zoom; ++x) {
            const uint32_t shown = shot.rgb(uint32_t(wx + x), uint32_t(wy + y));
            const uint32_t drawn = lv_test_display_get_pixel(disp, x / zoom, y / zoom);
            if (shown != drawn && differing++ < 5) {
                char line[96];
                std::snprintf(line, sizeof line, "at %d,%d: shown %06x, drawn %06x\n", x, y, unsigned(shown),
                              unsigned(drawn));
                found += line;
            }
        }
    }
    return found;
}

// Draws what waits until the X server shows the framebuffer whole; gives what
// still differs at the deadline.
std::string drawUntilShown(lv_display_t* disp, int zoom)
{
    std::string found;
    TestSupport::waitUntil(
        [&] {
            lv_test_wait(40);
            found = differences(disp, zoom);
            return found.empty();
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20));
    return found;
}

} // namespace

// Frames that draw a small part of the window send only that part; what the X
// server shows is still the framebuffer, pixel for pixel, at zoom 1 (sent
// straight to the X window) and at zoom 2 (scaled through SDL's window surface).
TEST(ToolkitWindowXvfbTest, PartialFramesLeaveTheWindowEqualToTheFramebuffer)
{
    if (!std::getenv("DISPLAY")) {
        GTEST_SKIP() << "no X display";
    }
    for (const int zoom : {1, 2}) {
        SCOPED_TRACE(zoom);
        lv_init();
        lv_display_t* disp = lv_sdl_window_create(200, 120);
        ASSERT_NE(disp, nullptr) << SDL_GetError();
        lv_sdl_window_set_zoom(disp, float(zoom));
        lv_test_use_manual_tick();
        lv_obj_t* scr = lv_screen_active();
        lv_obj_set_style_bg_color(scr, lv_color_hex(0x2040C0), 0);
        lv_obj_t* label = lv_label_create(scr);
        lv_label_set_text(label, "Quorvane");
        lv_obj_align(label, LV_ALIGN_BOTTOM_MID, 0, -4);
        lv_obj_t* box = lv_obj_create(scr);
        lv_obj_set_pos(box, 20, 20);
        lv_obj_set_size(box, 30, 24);
        lv_obj_set_style_bg_color(box, lv_color_hex(0xFF8000), 0);
        static lv_point_precise_t hand[2] = {{100, 60}, {170, 20}};
        lv_obj_t* line = lv_line_create(scr);
        lv_line_set_points(line, hand, 2);
        lv_obj_set_style_line_width(line, 2, 0);
        ASSERT_EQ(drawUntilShown(disp, zoom), "") << "the first frame";

        const uint32_t frames = lv_test_display_frames_drawn(disp);
        lv_obj_set_style_bg_color(box, lv_color_hex(0x30D050), 0);
        hand[1] = {130, 110};
        lv_line_set_points(line, hand, 2);
        EXPECT_EQ(drawUntilShown(disp, zoom), "");
        EXPECT_GT(lv_test_display_frames_drawn(disp), frames);
        EXPECT_EQ(lv_test_display_get_pixel(disp, 30, 30), 0x30D050u);
        lv_deinit();
    }
}

namespace {

// The X window behind a display's SDL window, as xdotool names it.
std::string xWindowOf(lv_display_t* disp)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(static_cast<SDL_Window*>(lv_sdl_window_get_window(disp)), &info) != SDL_TRUE
        || info.subsystem != SDL_SYSWM_X11) {
        return "";
    }
    return std::to_string(static_cast<unsigned long>(info.info.x11.window));
}

std::vector<uint32_t> typedKeys;

void noteKey(lv_event_t* e)
{
    typedKeys.push_back(lv_event_get_key(e));
}

// A window on the X display with a keyboard device whose keys go to the screen.
lv_display_t* windowWithKeyboard()
{
    lv_init();
    lv_display_t* disp = lv_sdl_window_create(200, 120);
    if (disp == nullptr) {
        return nullptr;
    }
    lv_indev_t* keyboard = lv_sdl_keyboard_create();
    lv_group_t* group = lv_group_create();
    lv_obj_add_event_cb(lv_screen_active(), noteKey, LV_EVENT_KEY, nullptr);
    lv_group_add_obj(group, lv_screen_active());
    lv_indev_set_group(keyboard, group);
    return disp;
}

// Runs the toolkit's timers, as a program's loop does, until `done` holds.
template <typename Done> bool turnUntil(Done done)
{
    return TestSupport::waitUntil(
        [&] {
            lv_timer_handler();
            return done();
        },
        TestSupport::kPatience, std::chrono::milliseconds(5));
}

} // namespace

// The event pump reads SDL's connection only when something waits there (or
// after a bounded time): keys typed into the window still arrive.
TEST(ToolkitWindowXvfbTest, TextTypedIntoTheWindowReachesTheKeyboardDevice)
{
    if (!std::getenv("DISPLAY")) {
        GTEST_SKIP() << "no X display";
    }
    lv_display_t* disp = windowWithKeyboard();
    ASSERT_NE(disp, nullptr) << SDL_GetError();
    typedKeys.clear();
    const std::string window = xWindowOf(disp);
    ASSERT_FALSE(window.empty());
    // Mapped and shown before the keys go to it.
    ASSERT_TRUE(turnUntil([&] {
        return (SDL_GetWindowFlags(static_cast<SDL_Window*>(lv_sdl_window_get_window(disp))) & SDL_WINDOW_SHOWN) != 0
            && lv_test_display_frames_drawn(disp) > 0;
    }));
    const std::string command
        = "timeout 10 xdotool windowfocus --sync " + window + " type --delay 20 qv >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(turnUntil([] {
        return typedKeys.size() >= 2;
    }));
    EXPECT_EQ(typedKeys, (std::vector<uint32_t>{'q', 'v'}));
    lv_deinit();
}

// SDL turns a SIGTERM into its quit event only when it is asked to read its
// events: the pump asks it at least every tenth of a second, so a window at
// rest still ends the process, with status 0.
TEST(ToolkitWindowXvfbTest, ASigtermEndsTheProcessWithStatusZero)
{
    if (!std::getenv("DISPLAY")) {
        GTEST_SKIP() << "no X display";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            lv_init();
            if (lv_sdl_window_create(200, 120) == nullptr) {
                std::_Exit(2);
            }
            for (int i = 0; i < 20; ++i) {
                lv_timer_handler();
            }
            std::raise(SIGTERM);
            turnUntil([] {
                return false;
            });
            std::_Exit(3); // not reached when the pump hands the quit event over
        },
        ::testing::ExitedWithCode(0), "");
}
