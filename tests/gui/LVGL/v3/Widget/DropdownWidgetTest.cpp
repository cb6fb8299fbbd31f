/*
 * Tests DropdownWidget. setOptions keeps the selected index inside the list and never fires the
 * change callback, while a choice made through the open list fires it once with index and text. A
 * change event with no options calls nothing. The caption is placed at fixed offsets from the
 * drop-down for four label positions, an unknown position leaves it where it was, and init gives a
 * fixed default size and look.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/v3/Widget/DropdownWidget.hpp"
#include "support/ToolkitFixture.hpp"

using GUI::V3::DropdownWidget;
using GUI::V3::LabelPosition;

namespace {

using Choice = std::pair<uint16_t, std::string>;

class DropdownWidgetTest : public TestSupport::ToolkitFixture {
protected:
    // A drop-down at (300, 200) with three waveforms, recording call backs.
    void build(DropdownWidget& dropdown)
    {
        dropdown.init(screen);
        dropdown.setPosition(300, 200);
        dropdown.setOptions({"sine", "square", "saw"}, 0);
        dropdown.setOnValueChanged([this](uint16_t index, const std::string& option) {
            calls.emplace_back(index, option);
        });
    }

    // Opens the list and clicks its entry at index.
    void choose(DropdownWidget& dropdown, int index)
    {
        click(dropdown.getObject());
        lv_obj_t* list = lv_dropdown_get_list(dropdown.getObject());
        ASSERT_NE(list, nullptr);
        lv_obj_update_layout(list);
        lv_area_t area;
        lv_obj_get_coords(list, &area);
        // The open list is split evenly among the three options; for a 90 pixel list each row is
        // 30 pixels and index 2 is clicked 75 pixels below its top.
        const int32_t rowHeight = (area.y2 - area.y1 + 1) / 3;
        lv_test_pointer_click(pointer, (area.x1 + area.x2) / 2, area.y1 + rowHeight * index + rowHeight / 2);
    }

    std::vector<Choice> calls;
};

TEST_F(DropdownWidgetTest, SetOptionsSelectsWithinTheListAndNeverCallsBack)
{
    DropdownWidget dropdown;
    build(dropdown);
    EXPECT_STREQ(lv_dropdown_get_options(dropdown.getObject()), "sine\nsquare\nsaw");
    // Index 7 is past the end of two options, so the last, index 1, is selected; an empty list
    // selects 0.
    dropdown.setOptions({"a", "b"}, 7);
    EXPECT_EQ(dropdown.getSelectedIndex(), 1);
    EXPECT_EQ(lv_dropdown_get_selected(dropdown.getObject()), 1U);
    dropdown.setOptions({}, 3);
    EXPECT_EQ(dropdown.getSelectedIndex(), 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(DropdownWidgetTest, AUserChoiceCallsBackOnceWithIndexAndOption)
{
    DropdownWidget dropdown;
    build(dropdown);
    choose(dropdown, 2);
    EXPECT_EQ(calls, (std::vector<Choice>{{2, "saw"}}));
    EXPECT_EQ(dropdown.getSelectedIndex(), 2);
}

TEST_F(DropdownWidgetTest, AChangeWithNoOptionsCallsNothing)
{
    DropdownWidget dropdown;
    build(dropdown);
    dropdown.setOptions({}, 0);
    // Sending the event directly stands for a change while the list is empty.
    lv_obj_send_event(dropdown.getObject(), LV_EVENT_VALUE_CHANGED, nullptr);
    EXPECT_TRUE(calls.empty());
}

TEST_F(DropdownWidgetTest, CaptionOffsetsForTheFourPositions)
{
    for (auto position : {LabelPosition::Left, LabelPosition::Right, LabelPosition::Top, LabelPosition::Bottom}) {
        SCOPED_TRACE(static_cast<int>(position));
        DropdownWidget dropdown;
        build(dropdown);
        dropdown.setLabel("Wave", position);
        lv_obj_t* caption = dropdown.getCaption();
        EXPECT_STREQ(lv_label_get_text(caption), "Wave");
        lv_obj_update_layout(caption);
        const int32_t left = lv_obj_get_x(caption);
        const int32_t top = lv_obj_get_y(caption);
        const int32_t w = lv_obj_get_width(caption);
        const int32_t h = lv_obj_get_height(caption);
        // With the drop-down at (300, 200) and its 120x28 default size, its vertical centre is
        // 214, right edge 420, horizontal centre 360 and bottom 228.
        switch (position) {
        case LabelPosition::Left: // left edges meet; centred vertically, 30 px lower
            EXPECT_EQ(left, 300);
            EXPECT_EQ(top + h / 2, 214 + 30);
            break;
        case LabelPosition::Right: // right edges meet; centred vertically, 30 px lower
            EXPECT_EQ(left + w, 420);
            EXPECT_EQ(top + h / 2, 214 + 30);
            break;
        case LabelPosition::Top: // top edges meet 30 px above; centred horizontally
            EXPECT_EQ(top, 200 - 30);
            EXPECT_EQ(left + w / 2, 360);
            break;
        case LabelPosition::Bottom: // bottom edges meet 30 px below; centred horizontally
            EXPECT_EQ(top + h, 228 + 30);
            EXPECT_EQ(left + w / 2, 360);
            break;
        }
        // An unknown position leaves the caption at its last place.
        dropdown.setLabel("Stays", static_cast<LabelPosition>(9));
        EXPECT_EQ(lv_obj_get_y(caption), top);
    }
}

TEST_F(DropdownWidgetTest, InitLooks)
{
    DropdownWidget dropdown;
    dropdown.init(screen);
    lv_obj_t* object = dropdown.getObject();
    EXPECT_EQ(lv_obj_get_width(object), 120);
    EXPECT_EQ(lv_obj_get_height(object), 28);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(object, LV_PART_MAIN)) & 0xFFFFFFU, 0xF0F0F0U);
    EXPECT_EQ(lv_obj_get_style_radius(object, LV_PART_MAIN), 4);
    EXPECT_EQ(lv_obj_get_style_pad_left(object, LV_PART_MAIN), 8);
    // The caption belongs to the screen, not the drop-down, so its coordinates share the frame of
    // the drop-down's (300, 200).
    EXPECT_EQ(lv_obj_get_parent(dropdown.getCaption()), screen);
}

} // namespace
