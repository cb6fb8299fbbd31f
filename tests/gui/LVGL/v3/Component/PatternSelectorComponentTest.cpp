/*
 * Checks the pattern selector inside the top bar. It shows eight buttons numbered 1 to 8 with only
 * the first marked. Clicking the current pattern does nothing. Clicking another pattern sends
 * PatternSelected, logs, and selects that pattern while clearing the circle and note selection. A
 * pattern change made directly in the model shows only after the bar's update. A final case checks
 * the layout. The fixture builds a whole TopBarComponent on the screen and takes its selector,
 * then clears the channel and log so that init's output never counts.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>
#include <nlohmann/json.hpp>

#include "gui/LVGL/v3/Component/PatternSelectorComponent.hpp"
#include "gui/LVGL/v3/Component/TopBarComponent.hpp"
#include "support/ComponentFixture.hpp"
#include "support/LogRecorder.hpp"

using GUI::V3::PatternSelectorComponent;
using GUI::V3::TopBarComponent;
using nlohmann::json;
using TestSupport::loggedLines;
using TestSupport::loggedLinesWith;

namespace {

class PatternSelectorComponentTest : public TestSupport::ComponentFixture {
protected:
    void SetUp() override
    {
        ComponentFixture::SetUp();
        bar = std::make_unique<TopBarComponent>();
        bar->init(screen);
        // The selector belongs to the bar and stays valid only until bar.reset in TearDown.
        selector = bar->getPatternSelector();
        channel.sent.clear();
        loggedLines().clear();
    }

    void TearDown() override
    {
        // The bar goes before the fixture shuts the toolkit down.
        bar.reset();
        ComponentFixture::TearDown();
    }

    // The index of every pattern whose indicator shows.
    std::vector<int> shownIndicators() const
    {
        std::vector<int> shown;
        // A pattern counts as marked when its indicator lacks LV_OBJ_FLAG_HIDDEN; after clicking
        // the third button this returns {2}.
        for (std::size_t i = 0; i < PatternSelectorComponent::kPatternCount; ++i) {
            if (!lv_obj_has_flag(selector->getPatternIndicator(i), LV_OBJ_FLAG_HIDDEN)) {
                shown.push_back(static_cast<int>(i));
            }
        }
        return shown;
    }

    std::unique_ptr<TopBarComponent> bar;
    PatternSelectorComponent* selector = nullptr;
};

TEST_F(PatternSelectorComponentTest, EightNumberedButtonsAndTheFirstMarked)
{
    for (std::size_t i = 0; i < PatternSelectorComponent::kPatternCount; ++i) {
        // Child 1 of each button is its label, numbered from one, so button index 0 reads "1" and
        // index 7 reads "8".
        lv_obj_t* label = lv_obj_get_child(selector->getPatternButton(i), 1);
        EXPECT_EQ(std::string(lv_label_get_text(label)), std::to_string(i + 1));
    }
    EXPECT_EQ(shownIndicators(), std::vector<int>{0});
    const lv_point_t onBar = centreOf(selector->getPatternIndicator(0));
    EXPECT_EQ(pixelAt(onBar.x, onBar.y), 0x015726U);
}

TEST_F(PatternSelectorComponentTest, ClickingTheCurrentPatternSendsAndLogsNothing)
{
    // A non-zero circle is selected so the test can see that clicking the current pattern leaves
    // it untouched.
    model().selectCircle(2);
    click(selector->getPatternButton(0));
    EXPECT_TRUE(channel.sent.empty());
    EXPECT_TRUE(loggedLinesWith("[PatternSelectorComponent]").empty());
    EXPECT_EQ(model().getSelection().circleIndex, 2);
}

TEST_F(PatternSelectorComponentTest, ClickingPatternThreeSelectsItAndTellsTheEngine)
{
    model().selectCircle(2);
    model().selectNote(0, 1);
    // Button index 2 is sent as patternIdx 2 but logged as pattern 3.
    click(selector->getPatternButton(2));
    EXPECT_EQ(channel.sent, (std::vector<json>{{{"type", "PatternSelected"}, {"data", {{"patternIdx", 2}}}}}));
    EXPECT_EQ(loggedLinesWith("[PatternSelectorComponent]"),
              std::vector<std::string>{"INFO [PatternSelectorComponent] selected pattern 3"});
    EXPECT_EQ(model().getSelection().patternIndex, 2);
    // Selecting a new pattern resets the circle to 0 and clears the note chosen above.
    EXPECT_EQ(model().getSelection().circleIndex, 0);
    EXPECT_FALSE(model().hasNoteSelection());
    EXPECT_EQ(shownIndicators(), std::vector<int>{2});
}

TEST_F(PatternSelectorComponentTest, APatternChangeMadeElsewhereMovesTheMarkOnTheNextUpdate)
{
    // Only the model changes here; the indicator stays on 0 until update, and no message is sent.
    model().setCurrentPattern(5);
    EXPECT_EQ(shownIndicators(), std::vector<int>{0});
    bar->update();
    EXPECT_EQ(shownIndicators(), std::vector<int>{5});
    EXPECT_TRUE(channel.sent.empty());
}

TEST_F(PatternSelectorComponentTest, TheTitleAndTheButtonsShowSideBySide)
{
    lv_obj_t* title = lv_obj_get_child(selector->getObject(), 0);
    EXPECT_STREQ(lv_label_get_text(title), "PATTERN");
    lv_obj_update_layout(selector->getObject());
    lv_area_t titleArea;
    lv_area_t firstButton;
    lv_area_t lastButton;
    lv_area_t selectorArea;
    lv_obj_get_coords(title, &titleArea);
    lv_obj_get_coords(selector->getPatternButton(0), &firstButton);
    lv_obj_get_coords(selector->getPatternButton(7), &lastButton);
    lv_obj_get_coords(selector->getObject(), &selectorArea);
    EXPECT_LT(titleArea.x2, firstButton.x1);
    EXPECT_LE(lastButton.x2, selectorArea.x2);
    // The selector ends 8 px short of the display's last column, 799.
    EXPECT_EQ(selectorArea.x2, 800 - 1 - 8);
    // 80 % of the 47 px inside the bar's bottom border.
    EXPECT_EQ(lv_obj_get_height(selector->getPatternButton(0)), 37);
}

} // namespace
