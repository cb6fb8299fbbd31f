/*
 * Tests a slider wrapper. Setters clamp the value into the range and never call the value-changed
 * callback, while a pointer click on the track calls it once with the new value. It also checks
 * that range, value, orientation and enabled state set before init are applied when the toolkit
 * object is created. A disabled slider must be dimmed and ignore clicks. The knob part must be
 * sized against the track and drawn transparent.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/v3/Widget/SliderWidget.hpp"
#include "support/ToolkitFixture.hpp"

using GUI::V3::SliderWidget;

namespace {

class SliderWidgetTest : public TestSupport::ToolkitFixture {
protected:
    // A horizontal slider 200 x 20 at (100, 100), 0..100, recording call backs.
    void build(SliderWidget& slider)
    {
        slider.init(screen);
        slider.setPosition(100, 100);
        slider.setSize(200, 20);
        slider.update();
        // Only user input should reach this list; every setter-only test expects it to stay empty.
        slider.setOnValueChanged([this](int value) {
            calls.push_back(value);
        });
    }

    std::vector<int> calls;
};

TEST_F(SliderWidgetTest, SettersNeverCallBack)
{
    SliderWidget slider;
    build(slider);
    slider.setValue(40);
    // 400 lies above the default maximum of 100, so it is stored as 100.
    slider.setValue(400);
    EXPECT_EQ(slider.getValue(), 100);
    // Narrowing the range to 0..10 pulls the stored 100 down to 10, in the wrapper and in the
    // toolkit object alike.
    slider.setRange(0, 10);
    EXPECT_EQ(slider.getValue(), 10);
    EXPECT_EQ(lv_slider_get_value(slider.getSlider()), 10);
    // Below the minimum, so it is stored as 0.
    slider.setValue(-5);
    EXPECT_EQ(slider.getValue(), 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(SliderWidgetTest, UserInputCallsBackOncePerChange)
{
    SliderWidget slider;
    build(slider);
    // The track spans x 100..300, so x 150 lies a quarter of the way along: about 25 of 0..100,
    // within one step for pixel rounding. y 110 is the middle of the 20-pixel height.
    lv_test_pointer_click(pointer, 150, 110);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0], slider.getValue());
    EXPECT_NEAR(slider.getValue(), 25, 1);
}

TEST_F(SliderWidgetTest, ValuesSetBeforeInitAreCreated)
{
    SliderWidget slider;
    slider.setRange(1, 9);
    slider.setValue(7);
    // 1 makes the slider vertical, as the orientation check below confirms.
    slider.setOrientation(1);
    slider.setEnabled(false);
    slider.init(screen);
    lv_obj_t* bar = slider.getSlider();
    EXPECT_EQ(lv_slider_get_min_value(bar), 1);
    EXPECT_EQ(lv_slider_get_max_value(bar), 9);
    EXPECT_EQ(lv_slider_get_value(bar), 7);
    EXPECT_EQ(lv_slider_get_orientation(bar), LV_SLIDER_ORIENTATION_VERTICAL);
    EXPECT_TRUE(lv_obj_has_state(bar, LV_STATE_DISABLED));
    // A disabled slider's main part carries opacity 102; re-enabling restores LV_OPA_COVER.
    EXPECT_EQ(lv_obj_get_style_opa(bar, LV_PART_MAIN), 102);
}

TEST_F(SliderWidgetTest, ADisabledSliderIsDimmedAndTakesNoInput)
{
    SliderWidget slider;
    build(slider);
    slider.setEnabled(false);
    // The same click that sets about 25 when enabled must change nothing here.
    lv_test_pointer_click(pointer, 150, 110);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(slider.getValue(), 0);

    slider.setEnabled(true);
    // A repeated setEnabled(true) must leave the slider enabled and fully opaque.
    slider.setEnabled(true);
    EXPECT_FALSE(lv_obj_has_state(slider.getSlider(), LV_STATE_DISABLED));
    EXPECT_EQ(lv_obj_get_style_opa(slider.getSlider(), LV_PART_MAIN), LV_OPA_COVER);
    lv_test_pointer_click(pointer, 150, 110);
    EXPECT_EQ(calls.size(), 1U);
}

// One knob-size expectation: orientation (0 horizontal, 1 vertical), slider size, and the expected
// knob width and height.
struct KnobCase {
    const char* name;
    int orientation;
    int width, height;
    int32_t knobWidth, knobHeight;
};

TEST_F(SliderWidgetTest, TheInvisibleKnobSpansTheTrack)
{
    // For example, a 200 x 20 horizontal slider gets a 10 x 20 knob. A track only 6 high still
    // gets a 16-pixel-tall knob, and the vertical cases mirror this with width and height swapped.
    const std::vector<KnobCase> cases = {
        {"horizontal", 0, 200, 20, 10, 20},           {"horizontal and thin", 0, 200, 6, 8, 16},
        {"horizontal and thick", 0, 200, 60, 20, 60}, {"vertical", 1, 30, 200, 30, 15},
        {"vertical and thin", 1, 4, 200, 16, 8},
    };
    for (const KnobCase& c : cases) {
        SCOPED_TRACE(c.name);
        SliderWidget slider;
        // Orientation is set before init, so the toolkit object is created with it. Size and
        // update follow init, as in build().
        slider.setOrientation(c.orientation);
        slider.init(screen);
        slider.setSize(c.width, c.height);
        slider.update();
        EXPECT_EQ(lv_obj_get_style_width(slider.getSlider(), LV_PART_KNOB), c.knobWidth);
        EXPECT_EQ(lv_obj_get_style_height(slider.getSlider(), LV_PART_KNOB), c.knobHeight);
        // The knob stays in place but is drawn fully transparent.
        EXPECT_EQ(lv_obj_get_style_bg_opa(slider.getSlider(), LV_PART_KNOB), LV_OPA_TRANSP);
    }
}

} // namespace
