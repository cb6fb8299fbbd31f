#pragma once

// For tests of screens, components and widgets: a fresh toolkit with an
// 800 x 480 display, an injected pointer and keypad and a manual tick, and
// helpers that press where an object is drawn.

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

namespace TestSupport {

class ToolkitFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv_init();
        lv_test_use_manual_tick();
        display = lv_display_create(800, 480);
        pointer = lv_test_pointer_create();
        keypad = lv_test_keypad_create();
        screen = lv_screen_active();
    }

    void TearDown() override { lv_deinit(); }

    // The centre of an object on the display, its layout brought up to date.
    static lv_point_t centreOf(const lv_obj_t* obj)
    {
        lv_obj_update_layout(obj);
        lv_area_t area;
        lv_obj_get_coords(obj, &area);
        return {(area.x1 + area.x2) / 2, (area.y1 + area.y2) / 2};
    }

    void click(const lv_obj_t* obj)
    {
        const lv_point_t centre = centreOf(obj);
        lv_test_pointer_click(pointer, centre.x, centre.y);
    }

    uint32_t pixelAt(int32_t x, int32_t y)
    {
        lv_test_refresh(display);
        return lv_test_display_get_pixel(display, x, y);
    }

    lv_display_t* display = nullptr;
    lv_indev_t* pointer = nullptr;
    lv_indev_t* keypad = nullptr;
    lv_obj_t* screen = nullptr;
};

} // namespace TestSupport
