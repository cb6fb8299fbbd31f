/*
 * Checks a two-button mode selector. Clicks on its mute and solo buttons are recorded through
 * onChange into reports, and the recorded sequence and the final getMode are compared against a
 * table. A second table checks that setMode colours only the lit button and reports nothing. Every
 * case reuses the one selector built in SetUp, so each case first sets its starting mode and
 * clears reports.
 */
#include "gui/LVGL/v3/Widget/SelectorWidget.hpp"

#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "support/ToolkitFixture.hpp"

using GUI::V3::SelectorWidget;

namespace {

class SelectorWidgetTest : public TestSupport::ToolkitFixture {
protected:
    void SetUp() override
    {
        ToolkitFixture::SetUp();
        selector.init(screen);
        selector.setSize(94, 100);
        // Records each mode the selector reports, in the order the clicks produce them.
        selector.onChange = [this](int mode) {
            reports.push_back(mode);
        };
    }

    static uint32_t background(const lv_obj_t* button)
    {
        // The top byte of the converted colour is masked off, so only the red, green and blue
        // channels are compared with the table.
        return lv_color_to_u32(lv_obj_get_style_bg_color(button, LV_PART_MAIN)) & 0xFFFFFFU;
    }

    SelectorWidget selector;
    std::vector<int> reports;
};

TEST_F(SelectorWidgetTest, ClicksReportTheModeAndASecondClickReleases)
{
    struct Case {
        const char* name;
        int start;
        std::vector<bool> clicksOnMute; // true: "Mute", false: "Solo"
        std::vector<int> reports;
    };
    // Each row gives a start mode, the clicks in order, and the modes they report. For example,
    // "mute, then solo" starts at 0: the mute click reports 1 and the solo click reports 2.
    const Case cases[] = {
        {"mute, mute again", 0, {true, true}, {1, 0}},
        {"mute, then solo", 0, {true, false}, {1, 2}},
        {"from a stored mute, one click un-mutes", 1, {true}, {0}},
        {"from a stored solo, mute", 2, {true}, {1}},
        {"from a stored solo, solo releases", 2, {false}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before reports.clear(), so anything setMode might report cannot leak into the
        // case's expected list.
        selector.setMode(c.start);
        reports.clear();
        for (bool onMute : c.clicksOnMute) {
            click(onMute ? selector.getMuteButton() : selector.getSoloButton());
        }
        EXPECT_EQ(reports, c.reports);
        // Every row expects at least one report, so back() is valid here. The selector's final
        // mode must equal the last one it reported.
        EXPECT_EQ(selector.getMode(), c.reports.back());
    }
}

TEST_F(SelectorWidgetTest, OnlyTheLitButtonIsColoured)
{
    // Expected background per button in modes 0, 1 and 2. An unlit button has the same value in
    // every mode.
    const struct {
        int mode;
        uint32_t mute;
        uint32_t solo;
    } cases[] = {{0, 0xE0E0E0, 0xE0E0E0}, {1, 0x882222, 0xE0E0E0}, {2, 0xE0E0E0, 0x00297B}};
    for (const auto& c : cases) {
        selector.setMode(c.mode);
        EXPECT_EQ(background(selector.getMuteButton()), c.mute);
        EXPECT_EQ(background(selector.getSoloButton()), c.solo);
    }
    // The handler from SetUp is still installed, so an empty list shows that setMode never calls
    // onChange.
    EXPECT_TRUE(reports.empty()) << "showing a stored mode reports nothing";
}

} // namespace
