/*
 * Tests a toolkit's rendering by reading back pixels through test hooks. Each ToolkitRenderTest
 * case starts from SetUp's 200 by 150 display, which holds a rounded red rectangle, a black
 * "Hello" label and a blue ring arc, and is refreshed once. Cases then change objects, refresh or
 * wait, and compare single pixels or whole framebuffers with exact colours, or use channelDistance
 * where edges are antialiased. Other cases count frames and record display events to check refresh
 * pacing and callback order. The ToolkitFontTest cases have no fixture, so each one pairs lv_init
 * with lv_deinit itself, once per display it builds.
 */
#include <lv_test_hooks.h>
#include <lvgl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The colour the tests expect wherever no object draws; every "left out" check compares against
// it.
constexpr uint32_t kScreenBg = 0xF5F5F5;

// Returns the largest absolute difference between the two colours' 8-bit channels, ignoring any
// bits above 24. For example, 0xFA7B7B against 0xFF8080 differs by 5 in each channel, so the
// result is 5.
int channelDistance(uint32_t a, uint32_t b)
{
    int d = 0;
    // Shifts 0, 8 and 16 select the blue, green and red bytes in turn.
    for (int s = 0; s <= 16; s += 8) {
        d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    }
    return d;
}

class ToolkitRenderTest : public ::testing::Test {
protected:
    // lv_init must run before the display and objects are made; the manual tick is chosen next, so
    // later lv_test_wait calls set how much time passes.
    void SetUp() override
    {
        lv_init();
        lv_test_use_manual_tick();
        display = lv_display_create(200, 150);
        lv_obj_t* scr = lv_screen_active();

        // The rectangle covers x 20..79 and y 20..59. Radius 10 rounds its corners, and border
        // width 0 gives edge pixels the pure fill colour.
        rect = lv_obj_create(scr);
        lv_obj_set_pos(rect, 20, 20);
        lv_obj_set_size(rect, 60, 40);
        lv_obj_set_style_bg_color(rect, lv_color_hex(0xFF0000), 0);
        lv_obj_set_style_radius(rect, 10, 0);
        lv_obj_set_style_border_width(rect, 0, 0);

        // The label's box is taken from its coords in LabelDrawsDarkTextInsideItsBoxOnly, so its
        // exact size is never assumed.
        label = lv_label_create(scr);
        lv_label_set_text(label, "Hello");
        lv_obj_set_style_text_font(label, &lv_font_montserrat_20, 0);
        lv_obj_set_style_text_color(label, lv_color_hex(0x000000), 0);
        lv_obj_set_pos(label, 100, 20);

        // The 60 by 60 arc at (20, 80) centres on (50, 110) with outer radius 30. Main arc width 0
        // and a transparent knob without padding leave only the 4 px blue indicator ring.
        arc = lv_arc_create(scr);
        lv_obj_set_size(arc, 60, 60);
        lv_obj_set_pos(arc, 20, 80);
        lv_arc_set_bg_angles(arc, 0, 360);
        lv_arc_set_value(arc, 100);
        lv_arc_set_rotation(arc, 270);
        lv_obj_set_style_arc_width(arc, 0, LV_PART_MAIN);
        lv_obj_set_style_arc_width(arc, 4, LV_PART_INDICATOR);
        lv_obj_set_style_arc_color(arc, lv_color_hex(0x0000FF), LV_PART_INDICATOR);
        lv_obj_set_style_arc_rounded(arc, false, LV_PART_INDICATOR);
        lv_obj_set_style_bg_opa(arc, 0, LV_PART_KNOB);
        lv_obj_set_style_pad_all(arc, 0, LV_PART_KNOB);

        // The first frame is drawn here, so every test can read pixels at once.
        lv_test_refresh(display);
    }
    // Ends the library session started in SetUp, so the next test's lv_init begins fresh.
    void TearDown() override { lv_deinit(); }

    // Returns 0xRRGGBB, the form compared against hex constants throughout.
    uint32_t pixel(int32_t x, int32_t y) const { return lv_test_display_get_pixel(display, x, y); }

    // Row-major, y outer, so two captures compare equal only when every pixel matches at the same
    // position: 30000 entries for this display.
    std::vector<uint32_t> framebuffer() const
    {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < lv_display_get_vertical_resolution(display); ++y) {
            for (int32_t x = 0; x < lv_display_get_horizontal_resolution(display); ++x) {
                pixels.push_back(pixel(x, y));
            }
        }
        return pixels;
    }

    lv_display_t* display = nullptr;
    lv_obj_t* rect = nullptr;
    lv_obj_t* label = nullptr;
    lv_obj_t* arc = nullptr;
};

} // namespace

TEST_F(ToolkitRenderTest, RoundedRectangleFillsInsideAndLeavesItsCornersOut)
{
    // The centre of the 20..79 by 20..59 rectangle.
    EXPECT_EQ(pixel(50, 40), 0xFF0000u);
    // y 40 lies 20 below the top, past the 10 px corner radius, so the left column is straight and
    // filled.
    EXPECT_EQ(pixel(20, 40), 0xFF0000u); // the left edge outside the corners
    EXPECT_EQ(pixel(20, 20), kScreenBg); // the corner itself is cut away
    // The bottom-right corner pixel of the box.
    EXPECT_EQ(pixel(79, 59), kScreenBg);
    EXPECT_EQ(pixel(30, 20), 0xFF0000u); // where the top edge leaves the corner arc
    // x 19 and 81 lie just outside the 20..79 span, so no fill spills sideways.
    EXPECT_EQ(pixel(19, 40), kScreenBg);
    EXPECT_EQ(pixel(81, 40), kScreenBg);
}

TEST_F(ToolkitRenderTest, ACircleMostlyOutsideTheClipDrawsOnlyItsVisibleEdge)
{
    // Its corner rows' solid middle lies left of the display while their
    // edges reach into it.
    for (int32_t x : {-12, 193}) {
        // The circle at -12 spans x -12..1 and the one at 193 spans 193..206. Both span y
        // 100..113, with widest row 107.
        lv_obj_t* dot = lv_obj_create(lv_screen_active());
        lv_obj_set_pos(dot, x, 100);
        lv_obj_set_size(dot, 14, 14);
        lv_obj_set_style_radius(dot, LV_RADIUS_CIRCLE, 0);
        lv_obj_set_style_border_width(dot, 0, 0);
        lv_obj_set_style_bg_color(dot, lv_color_hex(0x00FF00), 0);
    }
    lv_test_refresh(display);
    EXPECT_EQ(pixel(0, 107), 0x00FF00u);
    EXPECT_EQ(pixel(199, 107), 0x00FF00u);
    // Row 100 is the circle's top, where it is narrow around centre x -5, so x 0 is not covered
    // there.
    EXPECT_EQ(pixel(0, 100), kScreenBg);
    // x 3 is past the left circle's right edge at x 1.
    EXPECT_EQ(pixel(3, 107), kScreenBg);
}

TEST_F(ToolkitRenderTest, LabelDrawsDarkTextInsideItsBoxOnly)
{
    lv_area_t a;
    lv_obj_get_coords(label, &a);
    int dark = 0;
    for (int32_t y = a.y1; y <= a.y2; ++y) {
        for (int32_t x = a.x1; x <= a.x2; ++x) {
            // Antialiased glyph pixels count as dark within 60 per channel of black; more than 20
            // of them means text was drawn.
            if (channelDistance(pixel(x, y), 0x000000) < 60) {
                ++dark;
            }
        }
    }
    EXPECT_GT(dark, 20);
    // Every pixel right of the box on its middle row must be background, so no glyph draws past
    // the label's box.
    for (int32_t x = a.x2 + 1; x < 200; ++x) {
        EXPECT_EQ(pixel(x, (a.y1 + a.y2) / 2), kScreenBg) << x;
    }
}

TEST_F(ToolkitRenderTest, ArcDrawsARingOfItsWidth)
{
    // Centre (50, 110), outer radius 30, width 4.
    for (auto [x, y] : {std::pair{78, 110}, std::pair{21, 110}, std::pair{50, 81}, std::pair{50, 138}}) {
        // These points lie 28 or 29 px from the centre, inside the 26..30 ring; the tolerance of
        // 40 allows for antialiasing.
        EXPECT_LT(channelDistance(pixel(x, y), 0x0000FF), 40) << x << "," << y;
    }
    EXPECT_EQ(pixel(50, 110), kScreenBg);
    // 22 px from the centre lies in the ring's hole.
    EXPECT_EQ(pixel(72, 110), kScreenBg);
}

TEST_F(ToolkitRenderTest, SubtreeOpacityAndHiddenObjects)
{
    lv_obj_set_style_opa(rect, 127, 0);
    lv_test_refresh(display);
    uint32_t half = pixel(50, 40);
    // Opacity 127 over 0xF5F5F5 gives red 255*127/255 + 245*128/255, about 250 (0xFA), and green
    // and blue 245*128/255, about 123 (0x7B). The tolerance of 4 covers rounding.
    EXPECT_LT(channelDistance(half, 0xFA7B7B), 4) << std::hex << half;
    lv_obj_add_flag(rect, LV_OBJ_FLAG_HIDDEN);
    lv_test_refresh(display);
    EXPECT_EQ(pixel(50, 40), kScreenBg);
}

TEST_F(ToolkitRenderTest, ChildrenAreClippedToTheirParent)
{
    // Padding is zeroed so the child's (0, 0) is the rectangle's top-left (20, 20). At 100 px wide
    // it would reach x 119, past the parent's right edge at 79.
    lv_obj_t* child = lv_obj_create(rect);
    lv_obj_set_style_pad_all(rect, 0, 0);
    lv_obj_set_size(child, 100, 10);
    lv_obj_set_pos(child, 0, 0);
    lv_obj_set_style_bg_color(child, lv_color_hex(0x00FF00), 0);
    lv_obj_set_style_radius(child, 0, 0);
    lv_obj_set_style_border_width(child, 0, 0);
    lv_test_refresh(display);
    EXPECT_EQ(pixel(60, 25), 0x00FF00u);
    EXPECT_EQ(pixel(90, 25), kScreenBg);
}

TEST_F(ToolkitRenderTest, IdleLoopDrawsNothingUntilSomethingChanges)
{
    // With no change, 500 ms of ticking must draw no frame. One style change must then be drawn as
    // exactly one frame within 40 ms.
    uint32_t frames = lv_test_display_frames_drawn(display);
    lv_test_wait(500);
    EXPECT_EQ(lv_test_display_frames_drawn(display), frames);
    lv_obj_set_style_bg_color(rect, lv_color_hex(0x00FF00), 0);
    lv_test_wait(40);
    EXPECT_EQ(lv_test_display_frames_drawn(display), frames + 1);
    EXPECT_EQ(pixel(50, 40), 0x00FF00u);
}

// The refresh timer's period is the pace of the frames that show changes.
TEST_F(ToolkitRenderTest, TheRefreshTimersPeriodPacesTheFrames)
{
    lv_timer_t* refresh = lv_display_get_refr_timer(display);
    ASSERT_NE(refresh, nullptr);
    // Passing nullptr names the default display, which here is the only one created.
    EXPECT_EQ(lv_display_get_refr_timer(nullptr), refresh) << "the default display's";
    lv_obj_set_style_bg_color(rect, lv_color_hex(0x00FF00), 0);
    // The first change is drawn and counted, so the baseline below has no frame pending.
    lv_test_wait(40);
    const uint32_t frames = lv_test_display_frames_drawn(display);

    lv_timer_set_period(refresh, 200);
    lv_obj_set_style_bg_color(rect, lv_color_hex(0x0000FF), 0);
    // At 100 ms the 200 ms period has not elapsed, so the blue change is still undrawn. By 220 ms
    // it has been drawn as one frame.
    lv_test_wait(100);
    EXPECT_EQ(lv_test_display_frames_drawn(display), frames) << "drawn before its period";
    lv_test_wait(120);
    EXPECT_EQ(lv_test_display_frames_drawn(display), frames + 1);
    EXPECT_EQ(pixel(50, 40), 0x0000FFu);
}

// A handler of the refresh's start moves what that very pass draws: the
// colour it sets is on screen after the frame its change was made in.
TEST_F(ToolkitRenderTest, WhatARefreshStartHandlerChangesIsDrawnInThatPass)
{
    // Records event codes in arrival order. The callback captures nothing, so it converts to a
    // function pointer, and its state travels as user data.
    struct Seen {
        lv_obj_t* rect;
        std::vector<lv_event_code_t> events;
    } seen{rect, {}};
    const auto note = [](lv_event_t* event) {
        auto* s = static_cast<Seen*>(lv_event_get_user_data(event));
        s->events.push_back(lv_event_get_code(event));
        // Only the first REFR_START recolours, so the green set below is replaced with blue inside
        // the single pass it triggers, and later passes only record.
        if (lv_event_get_code(event) == LV_EVENT_REFR_START && s->events.size() == 1) {
            lv_obj_set_style_bg_color(s->rect, lv_color_hex(0x0000FF), 0);
        }
    };
    for (const lv_event_code_t code : {LV_EVENT_REFR_START, LV_EVENT_RENDER_READY, LV_EVENT_REFR_READY}) {
        lv_display_add_event_cb(display, note, code, &seen);
    }
    lv_obj_set_style_bg_color(rect, lv_color_hex(0x00FF00), 0);
    const uint32_t frames = lv_test_display_frames_drawn(display);
    lv_test_wait(40);
    EXPECT_EQ(lv_test_display_frames_drawn(display), frames + 1);
    EXPECT_EQ(pixel(50, 40), 0x0000FFu);
    const std::vector<lv_event_code_t> order{LV_EVENT_REFR_START, LV_EVENT_RENDER_READY, LV_EVENT_REFR_READY};
    // Only the first three events are compared; later passes may add more.
    ASSERT_GE(seen.events.size(), order.size());
    EXPECT_EQ(std::vector<lv_event_code_t>(seen.events.begin(), seen.events.begin() + 3), order);
    // Removes all three registrations before the stack-local seen goes out of scope.
    lv_display_remove_event_cb_with_user_data(display, note, &seen);
}

// A callback that removes a later one and adds another, during a dispatch: the
// removed one is not called any more, the added one waits for the next event.
TEST_F(ToolkitRenderTest, DisplayCallbacksChangedDuringADispatchTakeEffectAsListed)
{
    // changed makes the first call's edits happen once.
    struct Calls {
        lv_display_t* display;
        std::vector<char> names;
        bool changed = false;
    } calls{display, {}};
    // later and added are static, so the captureless first can name them without capturing them.
    static const auto later = [](lv_event_t* event) {
        static_cast<Calls*>(lv_event_get_user_data(event))->names.push_back('L');
    };
    static const auto added = [](lv_event_t* event) {
        static_cast<Calls*>(lv_event_get_user_data(event))->names.push_back('A');
    };
    const auto first = [](lv_event_t* event) {
        auto* c = static_cast<Calls*>(lv_event_get_user_data(event));
        c->names.push_back('F');
        if (!c->changed) {
            c->changed = true;
            // The first removal finds later's single registration; the second finds none left and
            // returns 0.
            EXPECT_EQ(lv_display_remove_event_cb_with_user_data(c->display, later, c), 1u);
            EXPECT_EQ(lv_display_remove_event_cb_with_user_data(c->display, later, c), 0u);
            // Eight registrations of the same callback and user data are kept and called
            // separately, as the eight 'A's below show.
            for (int i = 0; i < 8; ++i) {
                lv_display_add_event_cb(c->display, added, LV_EVENT_REFR_START, c);
            }
        }
    };
    lv_display_add_event_cb(display, first, LV_EVENT_REFR_START, &calls);
    lv_display_add_event_cb(display, later, LV_EVENT_REFR_START, &calls);
    lv_refr_now(display);
    // later was removed mid-dispatch and is skipped; the added callbacks wait for the next
    // refresh.
    EXPECT_EQ(calls.names, std::vector<char>{'F'});
    calls.names.clear();
    lv_refr_now(display);
    EXPECT_EQ(calls.names, std::vector<char>({'F', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'}));
    // Removal by callback and user data returns how many registrations went, here all eight
    // duplicates.
    EXPECT_EQ(lv_display_remove_event_cb_with_user_data(display, added, &calls), 8u);
    EXPECT_EQ(lv_display_remove_event_cb_with_user_data(display, first, &calls), 1u);
    calls.names.clear();
    lv_refr_now(display);
    EXPECT_TRUE(calls.names.empty());
}

// Hands turning in small steps over other objects, their points rewritten in
// place, each made on a screen that shows only afterwards: each frame drawn
// from what was invalidated is the full redraw.
TEST_F(ToolkitRenderTest, ATurningLineDrawnFromItsInvalidatedAreasIsTheFullRedraw)
{
    // Kept so each hand's screen can be unloaded before it is deleted.
    lv_obj_t* first = lv_screen_active();
    struct Hand {
        int32_t width;
        bool rounded;
        int32_t length;
    };
    // Width, rounded caps and length vary per hand. The 160 px hand reaches past the display's
    // edges.
    const Hand hands[] = {{2, false, 70}, {5, true, 45}, {1, false, 160}};
    for (const Hand& hand : hands) {
        SCOPED_TRACE(hand.width);
        lv_obj_t* screen = lv_obj_create(nullptr);
        lv_obj_t* box = lv_obj_create(screen);
        lv_obj_set_pos(box, 80, 30);
        lv_obj_set_size(box, 70, 60);
        lv_obj_set_style_radius(box, 12, 0);
        lv_obj_set_style_bg_color(box, lv_color_hex(0x3366CC), 0);
        lv_obj_t* line = lv_line_create(screen);
        lv_obj_set_style_line_width(line, hand.width, 0);
        lv_obj_set_style_line_rounded(line, hand.rounded, 0);
        lv_obj_set_style_line_color(line, lv_color_hex(0x1A1A1A), 0);
        // The line keeps using this array; later writes to points[1] move the hand in place.
        lv_point_precise_t points[2]{{100, 75}, {100, 75 - hand.length}};
        lv_line_set_points(line, points, 2);
        lv_obj_update_layout(line);
        lv_screen_load(screen);
        lv_test_refresh(display);
        size_t differingFrames = 0;
        // 150 steps of 0.042 rad cover about 6.3 rad, one full turn starting from straight up
        // (-1.5708). At step 1, length 70 gives (100 + int(2.94), 75 + int(-69.94)) = (102, 6),
        // since the conversion truncates toward zero.
        for (int step = 1; step <= 150; ++step) {
            const double angle = step * 0.042 - 1.5708;
            points[1] = {100 + int32_t(std::cos(angle) * hand.length), 75 + int32_t(std::sin(angle) * hand.length)};
            // Even steps hand the points over again. Odd steps only invalidate, so the redraw must
            // come from the in-place change alone.
            if (step % 2 == 0) {
                lv_line_set_points(line, points, 2);
            } else {
                lv_obj_invalidate(line);
            }
            lv_test_refresh(display);
            // The frame drawn from the invalidated areas is captured, then a forced full refresh
            // is compared with it; full refresh is switched off again before the next step.
            const std::vector<uint32_t> partial = framebuffer();
            lv_test_display_set_full_refresh(display, true);
            lv_test_refresh(display);
            lv_test_display_set_full_refresh(display, false);
            differingFrames += partial != framebuffer();
        }
        EXPECT_EQ(differingFrames, 0u);
        // The first screen is loaded again so that the active screen is never the one deleted.
        lv_screen_load(first);
        lv_obj_delete(screen);
        lv_test_refresh(display);
    }
}

// A straight line covers each pixel by how far its centre lies within half
// the width of the segment and within half a pixel past its ends, wherever the
// line points: drawn on white, every pixel of the display is what that
// coverage, worked out for every pixel, gives.
TEST_F(ToolkitRenderTest, ALineCoversThePixelsWithinHalfItsWidthWhereverItPoints)
{
    lv_obj_t* first = lv_screen_active();
    lv_obj_t* screen = lv_obj_create(nullptr);
    lv_obj_set_style_bg_color(screen, lv_color_hex(0xFFFFFF), 0);
    lv_obj_set_style_border_width(screen, 0, 0);
    lv_obj_t* line = lv_line_create(screen);
    lv_obj_set_style_line_color(line, lv_color_hex(0x000000), 0);
    // The line keeps a pointer to its points.
    lv_point_precise_t points[2]{{100, 75}, {100, 75}};
    lv_screen_load(screen);
    // Limits a coverage factor to 0..1.
    auto clamp01 = [](double v) {
        return std::min(1.0, std::max(0.0, v));
    };
    size_t wrong = 0;
    for (const int32_t width : {1, 2, 3}) {
        lv_obj_set_style_line_width(line, width, 0);
        // Steps of 7 degrees give 52 directions from 0 to 357. The 60 px endpoint is rounded to
        // whole pixels, so the length is never zero.
        for (int degrees = 0; degrees < 360; degrees += 7) {
            const double angle = degrees * 3.14159265358979 / 180.0;
            points[1]
                = {100 + int32_t(std::lround(std::cos(angle) * 60)), 75 + int32_t(std::lround(std::sin(angle) * 60))};
            lv_line_set_points(line, points, 2);
            lv_test_refresh(display);
            // Adding 0.5 moves each point to its pixel's centre, so the segment runs from centre
            // to centre.
            const double x0 = points[0].x + 0.5, y0 = points[0].y + 0.5;
            const double dx = points[1].x - points[0].x, dy = points[1].y - points[0].y;
            const double length = std::sqrt(dx * dx + dy * dy);
            for (int32_t y = 0; y < 150; ++y) {
                for (int32_t x = 0; x < 200; ++x) {
                    const double px = x + 0.5 - x0, py = y + 0.5 - y0;
                    // along projects the pixel centre onto the segment's direction, and across is
                    // its perpendicular distance, from the cross product over the length.
                    const double along = (px * dx + py * dy) / length;
                    const double across = std::fabs(px * dy - py * dx) / length;
                    const double coverage
                        = clamp01(width / 2.0 - across + 0.5) * clamp01(along + 0.5) * clamp01(length - along + 0.5);
                    const auto level = uint32_t(std::lround(255.0 * (1.0 - coverage)));
                    const uint32_t expected = (level << 16) | (level << 8) | level;
                    const uint32_t drawn = lv_test_display_get_pixel(display, x, y);
                    // wrong counts every pixel off by more than 2, but only the first five are
                    // reported, keeping the output short.
                    if (channelDistance(drawn, expected) > 2 && wrong++ < 5) {
                        ADD_FAILURE() << "width " << width << ", " << degrees << " degrees, at " << x << "," << y
                                      << ": drawn " << std::hex << drawn << ", expected " << expected;
                    }
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
    lv_screen_load(first);
    lv_obj_delete(screen);
}

TEST_F(ToolkitRenderTest, FramebufferIsWrittenAsPng)
{
    // QV_BINARY_DIR is a macro from outside this file that names the output directory.
    std::string path = std::string(QV_BINARY_DIR) + "/ToolkitRenderTest.png";
    ASSERT_TRUE(lv_test_display_write_png(display, path.c_str()));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char head[24];
    ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    std::fclose(f);
    // Byte 1 of a PNG signature is 'P'.
    EXPECT_EQ(head[1], 'P');
    // The width is big-endian at bytes 16..19, after the 8-byte signature and the IHDR chunk's
    // 4-byte length and 4-byte type.
    EXPECT_EQ((head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19], 200); // IHDR width
    // A path in a missing directory must make the writer report failure.
    EXPECT_FALSE(lv_test_display_write_png(display, "/nonexistent-dir/x.png"));
}

TEST(ToolkitFontTest, TinyTtfRejectsDataThatIsNotAFont)
{
    static const char junk[] = "this is not a TrueType file at all, just text";
    // Text bytes are not accepted as a font, and neither is a null pointer with size 0.
    EXPECT_EQ(lv_tiny_ttf_create_data(junk, sizeof junk, 14), nullptr);
    EXPECT_EQ(lv_tiny_ttf_create_data(nullptr, 0, 14), nullptr);
    EXPECT_GT(lv_font_get_line_height(&lv_font_montserrat_26), lv_font_get_line_height(&lv_font_montserrat_8));
}

// Up to 11 px glyphs are drawn in whole pixels, larger ones smoothed: a label's
// box holds only its background and its text colour, or shades between them.
TEST(ToolkitFontTest, SmallSizesAreDrawnInWholePixelsAndLargerOnesSmoothed)
{
    // Pure white under pure black text means that any other colour counts as a shade, i.e. a
    // smoothed edge.
    struct Case {
        const lv_font_t* font;
        bool wholePixels;
    };
    const Case cases[] = {{&lv_font_montserrat_8, true}, {&lv_font_montserrat_14, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(lv_font_get_line_height(c.font));
        // Each case builds and tears down its own library session, since there is no fixture.
        lv_init();
        lv_test_use_manual_tick();
        lv_display_t* display = lv_display_create(120, 40);
        lv_obj_t* label = lv_label_create(lv_screen_active());
        lv_label_set_text(label, "x C#3 D#3 A#3");
        lv_obj_set_style_text_font(label, c.font, 0);
        lv_obj_set_style_text_color(label, lv_color_hex(0x000000), 0);
        lv_obj_set_style_bg_color(lv_screen_active(), lv_color_hex(0xFFFFFF), 0);
        lv_test_refresh(display);
        int ink = 0;
        int shades = 0;
        for (int32_t y = 0; y < 40; ++y) {
            for (int32_t x = 0; x < 120; ++x) {
                const uint32_t p = lv_test_display_get_pixel(display, x, y);
                ink += p == 0x000000;
                shades += p != 0x000000 && p != 0xFFFFFF;
            }
        }
        EXPECT_GT(ink, 20);
        if (c.wholePixels) {
            EXPECT_EQ(shades, 0);
        } else {
            EXPECT_GT(shades, 20);
        }
        lv_deinit();
    }
}

namespace {

// The first inked column of each run of inked columns along a label's box.
std::vector<int32_t> glyphStarts(lv_display_t* display, const lv_area_t& box)
{
    // A column is inked if any pixel in it is pure black. A start is recorded where an inked
    // column follows a blank one, relative to box.x1; columns 2, 3 and 5 give starts {2, 5}.
    // Glyphs with no blank column between them merge into one run.
    std::vector<int32_t> starts;
    bool inRun = false;
    for (int32_t x = box.x1; x <= box.x2; ++x) {
        bool inked = false;
        for (int32_t y = box.y1; y <= box.y2; ++y) {
            inked = inked || lv_test_display_get_pixel(display, x, y) == 0x000000;
        }
        if (inked && !inRun) {
            starts.push_back(x - box.x1);
        }
        inRun = inked;
    }
    return starts;
}

} // namespace

// The letter space follows each glyph but a line's last: drawn glyphs stand
// that much further apart, and the label and the measured text grow by it
// once per gap between glyphs.
TEST(ToolkitFontTest, LetterSpaceSeparatesGlyphsAndWidensTheText)
{
    // Line one has three glyphs and line two has two. The widest line sets the width, so its two
    // gaps add 2 * kSpace.
    constexpr int32_t kSpace = 3;
    const char* text = "lll\nll";
    struct Drawn {
        int32_t width;
        std::vector<int32_t> starts;
        lv_point_t measured;
    };
    auto draw = [&](int32_t letterSpace) {
        lv_init();
        lv_test_use_manual_tick();
        lv_display_t* display = lv_display_create(120, 40);
        lv_obj_set_style_bg_color(lv_screen_active(), lv_color_hex(0xFFFFFF), 0);
        lv_obj_t* label = lv_label_create(lv_screen_active());
        lv_label_set_text(label, text);
        lv_obj_set_style_text_font(label, &lv_font_montserrat_8, 0);
        lv_obj_set_style_text_color(label, lv_color_hex(0x000000), 0);
        lv_obj_set_style_text_letter_space(label, letterSpace, 0);
        lv_obj_set_pos(label, 10, 10);
        lv_test_refresh(display);
        lv_area_t box;
        lv_obj_get_coords(label, &box);
        // Only the first line's height is scanned, so exactly its three glyphs are found.
        box.y2 = box.y1 + lv_font_get_line_height(&lv_font_montserrat_8) - 1;
        Drawn drawn{lv_obj_get_width(label), glyphStarts(display, box), {}};
        // Maximum width LV_COORD_MAX keeps the text from wrapping, and line space 0 leaves the
        // height depending on the font alone.
        lv_text_get_size(&drawn.measured, text, &lv_font_montserrat_8, letterSpace, 0, LV_COORD_MAX, LV_TEXT_FLAG_NONE);
        lv_deinit();
        return drawn;
    };
    const Drawn tight = draw(0);
    const Drawn spaced = draw(kSpace);
    ASSERT_EQ(tight.starts.size(), 3u) << "three glyphs apart";
    ASSERT_EQ(spaced.starts.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Glyph i moves by i gaps: 0, 3 and 6 px.
        EXPECT_EQ(spaced.starts[i] - tight.starts[i], static_cast<int32_t>(i) * kSpace) << "glyph " << i;
    }
    EXPECT_EQ(spaced.width, tight.width + 2 * kSpace);
    EXPECT_EQ(spaced.measured.x, tight.measured.x + 2 * kSpace);
    EXPECT_EQ(spaced.measured.y, tight.measured.y);
}

// A colour mixed with another looks as the first drawn at that opacity over the
// second: an opaque box in the mixed colour stands in for a translucent one.
TEST_F(ToolkitRenderTest, MixedColourIsTheColourDrawnAtThatOpacity)
{
    const lv_color_t ink = lv_color_hex(0x1A1A1A);
    const lv_color_t backdrop = lv_color_hex(kScreenBg);
    // lv_color_to_u32 sets the alpha byte to 0xFF. Full opacity yields the ink and transparency
    // yields the backdrop.
    EXPECT_EQ(lv_color_to_u32(lv_color_mix(ink, backdrop, LV_OPA_COVER)), 0xFF1A1A1Au);
    EXPECT_EQ(lv_color_to_u32(lv_color_mix(ink, backdrop, LV_OPA_TRANSP)), 0xFF000000u | kScreenBg);
    for (const lv_opa_t opa : {lv_opa_t{LV_OPA_30}, lv_opa_t{178}}) {
        SCOPED_TRACE(int(opa));
        lv_obj_t* box = lv_obj_create(lv_screen_active());
        // The square at (150..169, 100..119) overlaps none of SetUp's objects, so it is drawn over
        // plain background.
        lv_obj_set_pos(box, 150, 100);
        lv_obj_set_size(box, 20, 20);
        lv_obj_set_style_radius(box, 0, 0);
        lv_obj_set_style_border_width(box, 0, 0);
        lv_obj_set_style_bg_color(box, ink, 0);
        lv_obj_set_style_bg_opa(box, opa, 0);
        lv_test_refresh(display);
        // The mask drops the alpha byte, since pixel() returns 24-bit colours.
        EXPECT_EQ(pixel(160, 110), lv_color_to_u32(lv_color_mix(ink, backdrop, opa)) & 0xFFFFFFu);
        // Deleting the box keeps the next opacity from being drawn over this one.
        lv_obj_delete(box);
    }
}
