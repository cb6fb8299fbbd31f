/*
 * Tests PotentiometerWidget. It checks that setValue and setRange clamp and call back only on a
 * real change, and that the indicator bar's place and rotation follow the value. It also covers
 * the caption below the knob, dragging after a long press, and teardown. makeKnob sets range and
 * value before init and attaches the callback last, so building a knob records nothing. Pointer
 * input goes through the test hooks, with waits standing in for held presses.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/v3/Widget/PotentiometerWidget.hpp"
#include "support/ToolkitFixture.hpp"

using GUI::V3::PotentiometerWidget;

namespace {

class PotentiometerWidgetTest : public TestSupport::ToolkitFixture {
protected:
    // A knob of 50 px at (100, 100) on the screen, recording every call back.
    std::unique_ptr<PotentiometerWidget> makeKnob(int min, int max, int value)
    {
        auto knob = std::make_unique<PotentiometerWidget>();
        knob->setRange(min, max);
        knob->setValue(value);
        knob->init(screen);
        knob->setPosition(100, 100);
        knob->setOnValueChanged([this](int reported) {
            calls.push_back(reported);
        });
        return knob;
    }

    // A long press at (x, y): held until the toolkit reports it.
    void longPressAt(int32_t x, int32_t y)
    {
        lv_test_pointer_press(pointer, x, y);
        // Holding for 450 ms is what these tests treat as long; the short press test holds only
        // 200 ms and must not start a drag.
        lv_test_wait(450);
    }

    std::vector<int> calls;
};

struct ClampCase {
    const char* name;
    int min, max, start;
    int setTo;
    int expected;
    std::vector<int> expectedCalls;
};

TEST_F(PotentiometerWidgetTest, SetValueClampsAndCallsBackOnlyOnChange)
{
    // Equal ends pin the value at 5, so setting 99 changes nothing and calls back nothing.
    const std::vector<ClampCase> cases = {
        {"the current value", 0, 127, 64, 64, 64, {}},
        {"a new value", 0, 127, 64, 70, 70, {70}},
        {"above the range", 0, 127, 64, 500, 127, {127}},
        {"below the range", 10, 127, 64, -3, 10, {10}},
        {"equal ends", 5, 5, 5, 99, 5, {}},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        auto knob = makeKnob(c.min, c.max, c.start);
        knob->setValue(c.setTo);
        EXPECT_EQ(knob->getValue(), c.expected);
        EXPECT_EQ(calls, c.expectedCalls);
    }
}

TEST_F(PotentiometerWidgetTest, NarrowingTheRangeCallsBackOnceWithTheClampedValue)
{
    auto knob = makeKnob(0, 127, 100);
    knob->setRange(0, 50);
    // 100 clamps to the new top of 50 with one call; widening to 60 keeps 50 and adds no call.
    EXPECT_EQ(knob->getValue(), 50);
    EXPECT_EQ(calls, std::vector<int>{50});
    knob->setRange(0, 60);
    EXPECT_EQ(calls, std::vector<int>{50});
}

struct IndicatorCase {
    const char* name;
    int min, max, value;
    int32_t x, y, rotation;
};

// A 50 px knob: a 3 x 12 bar on a radius of 16 px around (25, 25).
TEST_F(PotentiometerWidgetTest, IndicatorSweepsFromMinusTwoThirtyToPlusFiftyDegrees)
{
    // Rotation is in tenths of a degree. At the minimum, -140 degrees from straight up puts the
    // bar's centre near (25 - 10.3, 25 + 12.3); less half the bar, 1.5 and 6, that gives (13, 31).
    // Half way turns 0, so the centre is (25, 9) and the top left is (24, 3).
    const std::vector<IndicatorCase> cases = {
        {"minimum", 0, 127, 0, 13, 31, -1400},
        {"maximum", 0, 127, 127, 34, 31, 1400},
        {"half way", 0, 100, 50, 24, 3, 0},
        {"equal ends sit at the minimum", 7, 7, 7, 13, 31, -1400},
    };
    for (const IndicatorCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto knob = makeKnob(c.min, c.max, c.value);
        lv_obj_t* bar = knob->getIndicator();
        EXPECT_EQ(lv_obj_get_width(bar), 3);
        EXPECT_EQ(lv_obj_get_height(bar), 12);
        EXPECT_EQ(lv_obj_get_x(bar), c.x);
        EXPECT_EQ(lv_obj_get_y(bar), c.y);
        EXPECT_EQ(lv_obj_get_style_transform_rotation(bar, LV_PART_MAIN), c.rotation);
    }
}

TEST_F(PotentiometerWidgetTest, CaptionSitsUnderTheKnobAndFollowsIt)
{
    auto knob = makeKnob(0, 127, 0);
    knob->setLabel("Cutoff");
    lv_obj_t* caption = knob->getCaption();
    EXPECT_STREQ(lv_label_get_text(caption), "Cutoff");
    EXPECT_EQ(lv_obj_get_y(caption), 100 + 50 + 4);
    knob->setSize(80);
    EXPECT_EQ(lv_obj_get_width(knob->getObject()), 80);
    lv_obj_t* bar = knob->getIndicator();
    EXPECT_EQ(lv_obj_get_width(bar), 5);
    EXPECT_EQ(lv_obj_get_height(bar), 20);
    // The bar turns round its own centre, half of 5 and of 20 rounded down.
    EXPECT_EQ(lv_obj_get_style_transform_pivot_x(bar, LV_PART_MAIN), 2);
    EXPECT_EQ(lv_obj_get_style_transform_pivot_y(bar, LV_PART_MAIN), 10);
    EXPECT_EQ(lv_obj_get_y(caption), 100 + 80 + 4);
    // The caption's centre is the knob's centre, x 100 + 80 / 2.
    EXPECT_EQ(lv_obj_get_x(caption) + lv_obj_get_width(caption) / 2, 100 + 40);
}

TEST_F(PotentiometerWidgetTest, LongPressDragFollowsThePointerVertically)
{
    auto knob = makeKnob(0, 127, 60);
    longPressAt(125, 125);
    ASSERT_TRUE(knob->isDragging());
    lv_test_pointer_move(pointer, 140, 115);
    // The press was at y 125, so 115 is 10 pixels up and adds 10 to 60, while the 15 pixel move in
    // x is ignored.
    EXPECT_EQ(knob->getValue(), 70);
    lv_test_pointer_move(pointer, 125, 119);
    // y 119 lies 6 pixels above the press point, giving 66 from the start value of 60.
    EXPECT_EQ(knob->getValue(), 66);
    lv_test_pointer_release(pointer);
    EXPECT_FALSE(knob->isDragging());
    EXPECT_EQ(calls, (std::vector<int>{70, 66}));

    // A new drag starts from the value reached.
    longPressAt(125, 125);
    lv_test_pointer_move(pointer, 125, 122);
    // 3 pixels up from 66 gives 69.
    EXPECT_EQ(knob->getValue(), 69);
    lv_test_pointer_release(pointer);
}

TEST_F(PotentiometerWidgetTest, AShortPressChangesNothing)
{
    auto knob = makeKnob(0, 127, 60);
    lv_test_pointer_press(pointer, 125, 125);
    lv_test_wait(200);
    lv_test_pointer_move(pointer, 125, 110);
    lv_test_pointer_release(pointer);
    EXPECT_FALSE(knob->isDragging());
    EXPECT_EQ(knob->getValue(), 60);
    EXPECT_TRUE(calls.empty());
}

TEST_F(PotentiometerWidgetTest, ALongPressOnTheIndicatorDragsTheKnob)
{
    auto knob = makeKnob(0, 127, 0);
    const lv_point_t onBar = centreOf(knob->getIndicator());
    longPressAt(onBar.x, onBar.y);
    lv_test_pointer_move(pointer, onBar.x, onBar.y - 5);
    lv_test_pointer_release(pointer);
    // A press on the bar drags the knob as a press on its body does: 5 pixels up from 0 gives 5.
    EXPECT_EQ(knob->getValue(), 5);
}

TEST_F(PotentiometerWidgetTest, DeletingTheKnobThenCleaningItsParentIsSafe)
{
    lv_obj_t* container = lv_obj_create(screen);
    const size_t before = lv_test_live_object_count();
    auto* knob = new PotentiometerWidget();
    knob->init(container);
    knob->setOnValueChanged([this](int reported) {
        calls.push_back(reported);
    });
    // The knob is deleted before its parent is cleaned; the object count must return to what it
    // was and the callback must not fire.
    delete knob;
    lv_obj_clean(container);
    EXPECT_EQ(lv_test_live_object_count(), before);
    EXPECT_TRUE(calls.empty());
}

} // namespace
