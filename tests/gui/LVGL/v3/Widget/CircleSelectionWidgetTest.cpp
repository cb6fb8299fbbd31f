/*
 * Tests CircleSelectionWidget, one row of the circle selection column. A circle number sets the
 * row's number label, colour and vertical place, and numbers it refuses print a message and leave
 * the row unchanged. Selecting slides the side panel and colour bar right, a row click reports a
 * zero-based index through onSelect, and the cross reports through onDelete without selecting. In
 * add mode the row shows only a plus and never looks selected.
 */
#include "gui/LVGL/v3/Widget/CircleSelectionWidget.hpp"

#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/CircleColors.hpp"
#include "gui/LVGL/v3/Widget/ButtonWidget.hpp"
#include "support/ToolkitFixture.hpp"

using GUI::V3::CircleSelectionWidget;

namespace {

class CircleSelectionWidgetTest : public TestSupport::ToolkitFixture {
protected:
    void SetUp() override
    {
        ToolkitFixture::SetUp();
        column = lv_obj_create(screen);
        // Sized like the selection area with no padding or border, so the row's coordinates are
        // measured straight from the column's corner.
        lv_obj_set_size(column, GUI::CIRCLE_SELECTION_WIDTH, GUI::CIRCLE_VIEW_HEIGHT);
        lv_obj_set_style_pad_all(column, 0, LV_PART_MAIN);
        lv_obj_set_style_border_width(column, 0, LV_PART_MAIN);
        row.init(column);
        row.onSelect = [this](size_t index) {
            selected.push_back(index);
        };
        row.onDelete = [this] {
            ++deletes;
        };
    }

    static uint32_t rgb(lv_color_t colour) { return lv_color_to_u32(colour) & 0xFFFFFFU; }

    lv_obj_t* column = nullptr;
    CircleSelectionWidget row;
    std::vector<size_t> selected;
    int deletes = 0;
};

TEST_F(CircleSelectionWidgetTest, CircleInfoSetsNumberColourAndPlaceAndRefusesOthers)
{
    row.setCircleInfo(3);
    EXPECT_STREQ(lv_label_get_text(row.getNumberLabel()), "3");
    // Circle numbers count from 1 and the colour table from 0, so circle 3 takes entry 2 and sits
    // two row heights down.
    EXPECT_EQ(rgb(lv_obj_get_style_text_color(row.getNumberLabel(), LV_PART_MAIN)), GUI::V3::CIRCLE_COLORS[2]);
    EXPECT_EQ(rgb(lv_obj_get_style_bg_color(row.getColourBar(), LV_PART_MAIN)), GUI::V3::CIRCLE_COLORS[2]);
    EXPECT_EQ(lv_obj_get_y(row.getObject()), 2 * GUI::CIRCLE_SELECTION_ROW_HEIGHT);

    // Each of these is refused; the row keeps circle 3 and its label.
    for (int invalid : {0, 5, -1}) {
        testing::internal::CaptureStderr();
        row.setCircleInfo(invalid);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid circle number: " + std::to_string(invalid) + "\n");
        EXPECT_EQ(row.getCircleNumber(), 3);
        EXPECT_STREQ(lv_label_get_text(row.getNumberLabel()), "3");
    }
}

TEST_F(CircleSelectionWidgetTest, TheSelectedLookMovesThePanelAndTheBarToTheRight)
{
    row.setCircleInfo(1);
    row.setSelected(true);
    // Selected, the panel moves to 72 - 24 = 48 and the bar keeps its 10 pixel offset inside it,
    // at 58.
    EXPECT_EQ(lv_obj_get_x(row.getSidePanel()), 72 - 24);
    EXPECT_EQ(lv_obj_get_x(row.getColourBar()), 72 - 24 + 10);
    row.setSelected(false);
    EXPECT_EQ(lv_obj_get_x(row.getSidePanel()), 0);
    EXPECT_EQ(lv_obj_get_x(row.getColourBar()), 10);
    // The delete button stays the last child, drawn above the panel and bar after they move.
    EXPECT_EQ(lv_obj_get_index(row.getDeleteButton()->getObject()),
              static_cast<int32_t>(lv_obj_get_child_count(row.getObject())) - 1);
}

TEST_F(CircleSelectionWidgetTest, ARowClickSelectsAndTheCrossDeletes)
{
    row.setCircleInfo(2);
    click(row.getObject());
    // Circle 2 reports index 1.
    EXPECT_EQ(selected, std::vector<size_t>{1});
    EXPECT_EQ(lv_obj_get_x(row.getSidePanel()), 72 - 24) << "the clicked row shows itself selected";
    click(row.getDeleteButton()->getObject());
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(selected.size(), 1U) << "the cross does not select";
}

TEST_F(CircleSelectionWidgetTest, TheAddRowShowsOnlyAPlus)
{
    row.setAddButtonMode();
    row.setAddButtonPosition(3);
    EXPECT_TRUE(row.isAddRow());
    EXPECT_STREQ(lv_label_get_text(row.getNumberLabel()), "+");
    EXPECT_TRUE(lv_obj_has_flag(row.getSidePanel(), LV_OBJ_FLAG_HIDDEN));
    EXPECT_TRUE(lv_obj_has_flag(row.getColourBar(), LV_OBJ_FLAG_HIDDEN));
    EXPECT_TRUE(lv_obj_has_flag(row.getDeleteButton()->getObject(), LV_OBJ_FLAG_HIDDEN));
    // Add position 3 takes the same place as circle 3, two row heights down.
    EXPECT_EQ(lv_obj_get_y(row.getObject()), 2 * GUI::CIRCLE_SELECTION_ROW_HEIGHT);
    click(row.getObject());
    // Clicking the add row still calls onSelect, but the panel stays at 0.
    EXPECT_EQ(selected.size(), 1U);
    EXPECT_EQ(lv_obj_get_x(row.getSidePanel()), 0) << "the add row never shows itself selected";
}

} // namespace
