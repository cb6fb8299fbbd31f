/*
 * Drives an Incrementer placed in a 94 by 100 box through its two buttons, its setValue and its
 * layout, recording every value its onChange callback reports. The tests check three things.
 * Clicks step by one within 0 to 12 and always report. setValue clamps to 0 to 64 without
 * reporting. The children sit in three rows.
 */
#include "gui/LVGL/v3/Widget/Incrementer.hpp"

#include <algorithm>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/v3/utils/FontManager.hpp"
#include "support/ToolkitFixture.hpp"

using GUI::V3::Incrementer;

namespace {

class IncrementerTest : public TestSupport::ToolkitFixture {
protected:
    void SetUp() override
    {
        ToolkitFixture::SetUp();
        counter.init(screen);
        counter.setSize(94, 100);
        counter.update();
        counter.onChange = [this](int value) {
            reports.push_back(value);
        };
    }

    std::string shown() const { return lv_label_get_text(counter.getValueLabel()); }

    Incrementer counter;
    std::vector<int> reports;
};

TEST_F(IncrementerTest, ButtonsCountBetweenZeroAndTwelveAndAlwaysReport)
{
    // start is loaded through setValue, which accepts up to 64, so a start of 16 tests a value
    // above what plus may reach.
    struct Case {
        const char* name;
        int start;
        bool plus;
        int after;
    };
    const Case cases[] = {
        {"plus", 4, true, 5},
        {"plus at twelve stays", 12, true, 12},
        {"minus", 5, false, 4},
        {"minus at one gives zero", 1, false, 0},
        {"minus at zero stays", 0, false, 0},
        {"a loaded sixteen is kept by plus", 16, true, 16},
        {"a loaded sixteen goes down by minus", 16, false, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        counter.setValue(c.start);
        EXPECT_EQ(shown(), std::to_string(c.start));
        // Clearing here leaves only the click's report, so the check below also proves that a
        // click which changes nothing still reports exactly once.
        reports.clear();
        click(c.plus ? counter.getPlusButton() : counter.getMinusButton());
        EXPECT_EQ(counter.getValue(), c.after);
        EXPECT_EQ(shown(), std::to_string(c.after));
        EXPECT_EQ(reports, std::vector<int>{c.after});
    }
}

TEST_F(IncrementerTest, SetValueClampsToWhatASubdivisionMayHoldAndNeverReports)
{
    // Each pair is the value set and the value kept: -3 rises to 0 and 65 falls to 64.
    const int values[][2] = {{-3, 0}, {0, 0}, {7, 7}, {64, 64}, {65, 64}};
    for (const auto& value : values) {
        counter.setValue(value[0]);
        EXPECT_EQ(counter.getValue(), value[1]);
        EXPECT_EQ(shown(), std::to_string(value[1]));
    }
    EXPECT_TRUE(reports.empty());
}

// The rows of a font whose lines fit 18 pixels: 20, 48 and 20 high. A taller
// font makes the title and the buttons as tall as its lines (and 2 more for a
// button's border); the value box between them takes what is left.
TEST_F(IncrementerTest, ATileSizedCounterIsLaidOutInThreeRows)
{
    struct Box {
        lv_obj_t* obj;
        int x, y, w, h;
    };
    // Worked with an 18 pixel line: title 20, buttons 20, buttonsY = 100 - 20 - 3 = 77. The value
    // box starts at 20 + 6 = 26 and is 77 - 6 - 20 - 3 = 48 high. The 88 width is 94 less 3 on
    // each side, split into two 42 wide buttons with a 4 pixel gap, at x 3 and 49.
    const int line = static_cast<int>(lv_font_get_line_height(GUI::V3::FontManager::getFont20()));
    const int title = std::max(20, line);
    const int buttons = std::max(20, line + 2);
    const int buttonsY = 100 - buttons - 3;
    lv_obj_t* root = counter.getObject();
    const Box boxes[] = {
        {lv_obj_get_child(root, 0), 3, 3, 88, title},
        {lv_obj_get_child(root, 1), 3, title + 6, 88, buttonsY - 6 - title - 3},
        {counter.getMinusButton(), 3, buttonsY, 42, buttons},
        {counter.getPlusButton(), 49, buttonsY, 42, buttons},
    };
    for (const Box& box : boxes) {
        EXPECT_EQ(lv_obj_get_x(box.obj), box.x);
        EXPECT_EQ(lv_obj_get_y(box.obj), box.y);
        EXPECT_EQ(lv_obj_get_width(box.obj), box.w);
        EXPECT_EQ(lv_obj_get_height(box.obj), box.h);
    }
}

} // namespace
