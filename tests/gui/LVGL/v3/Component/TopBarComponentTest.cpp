/*
 * Checks the top bar's play button. A click or the space key toggles the project's play state,
 * swaps the label between PLAY and PAUSE, logs the new state, and sends exactly one
 * PlayStateChanged. The s key and any other key change nothing. Further cases check that the label
 * follows a model change only on update, check the bar's layout, and check that a deleted bar no
 * longer reacts to space. SetUp places the screen in a group bound to the keypad so that
 * lv_test_key_hit delivers keys to the screen.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>
#include <nlohmann/json.hpp>

#include "gui/LVGL/v3/Component/TopBarComponent.hpp"
#include "gui/LVGL/v3/Widget/ButtonWidget.hpp"
#include "support/ComponentFixture.hpp"
#include "support/LogRecorder.hpp"

using GUI::V3::TopBarComponent;
using nlohmann::json;
using TestSupport::loggedLines;
using TestSupport::loggedLinesWith;

namespace {

class TopBarComponentTest : public TestSupport::ComponentFixture {
protected:
    void SetUp() override
    {
        ComponentFixture::SetUp();
        // Without a group on the keypad, hit keys would reach no object.
        lv_group_t* group = lv_group_create();
        lv_group_add_obj(group, screen);
        lv_indev_set_group(keypad, group);
    }

    std::unique_ptr<TopBarComponent> makeBar(bool playing)
    {
        // The play state is set before init so the label starts from it; the channel and log are
        // cleared after init so each case sees only its own action's output.
        model().getProject().isPlaying = playing;
        auto bar = std::make_unique<TopBarComponent>();
        bar->init(screen);
        channel.sent.clear();
        loggedLines().clear();
        return bar;
    }

    std::string buttonText(const TopBarComponent& bar) { return lv_label_get_text(bar.getPlayButton()->getLabel()); }
};

enum class Action { Click, Space, SaveKey, OtherKey };

struct PlayCase {
    const char* name;
    bool playing;
    Action action;
    bool playingAfter;
    const char* textAfter;
    std::vector<std::string> logAfter;
};

TEST_F(TopBarComponentTest, PlayStateFollowsClicksAndTheSpaceKeyOnly)
{
    // Each row gives the start state, the action, and the play state, label and log expected
    // afterwards.
    const std::vector<PlayCase> cases = {
        {"stopped, click", false, Action::Click, true, "PAUSE", {"INFO [TopBarComponent] PLAY"}},
        {"stopped, space", false, Action::Space, true, "PAUSE", {"INFO [TopBarComponent] PLAY"}},
        {"stopped, s", false, Action::SaveKey, false, "PLAY", {}},
        {"stopped, other key", false, Action::OtherKey, false, "PLAY", {}},
        {"playing, click", true, Action::Click, false, "PLAY", {"INFO [TopBarComponent] PAUSE"}},
        {"playing, space", true, Action::Space, false, "PLAY", {"INFO [TopBarComponent] PAUSE"}},
        {"playing, s", true, Action::SaveKey, true, "PAUSE", {}},
        {"playing, other key", true, Action::OtherKey, true, "PAUSE", {}},
    };
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto bar = makeBar(c.playing);
        EXPECT_EQ(buttonText(*bar), c.playing ? "PAUSE" : "PLAY");
        switch (c.action) {
        case Action::Click:
            click(bar->getPlayButton()->getObject());
            break;
        case Action::Space:
            lv_test_key_hit(keypad, ' ');
            break;
        case Action::SaveKey:
            lv_test_key_hit(keypad, 's');
            break;
        case Action::OtherKey:
            lv_test_key_hit(keypad, 'x');
            break;
        }
        EXPECT_EQ(model().getProject().isPlaying, c.playingAfter);
        EXPECT_EQ(buttonText(*bar), c.textAfter);
        EXPECT_EQ(loggedLinesWith("[TopBarComponent]"), c.logAfter);
        const std::vector<json> sent = channel.dataOf("PlayStateChanged");
        // A toggle must send exactly one message carrying the new state, and an ignored key must
        // send none.
        if (c.playingAfter != c.playing) {
            EXPECT_EQ(sent, (std::vector<json>{{{"isPlaying", c.playingAfter}}}));
        } else {
            EXPECT_TRUE(sent.empty());
        }
        // Also rules out any message other than PlayStateChanged.
        EXPECT_EQ(channel.sent.size(), sent.size());
    }
}

TEST_F(TopBarComponentTest, TheButtonTextFollowsAPlayStateChangedElsewhere)
{
    auto bar = makeBar(false);
    model().getProject().isPlaying = true;
    // The label still shows PLAY until update reads the model.
    EXPECT_EQ(buttonText(*bar), "PLAY");
    bar->update();
    EXPECT_EQ(buttonText(*bar), "PAUSE");
    EXPECT_TRUE(channel.sent.empty());
}

TEST_F(TopBarComponentTest, LayoutOfTheBarAndItsPlayButton)
{
    auto bar = makeBar(false);
    lv_obj_t* object = bar->getObject();
    lv_obj_update_layout(object);
    EXPECT_EQ(lv_obj_get_width(object), 800);
    EXPECT_EQ(lv_obj_get_height(object), 48);
    lv_obj_t* button = bar->getPlayButton()->getObject();
    EXPECT_EQ(lv_obj_get_x(button), 8);
    EXPECT_EQ(lv_obj_get_y(button), 4);
    EXPECT_EQ(lv_obj_get_width(button), 84);
    EXPECT_EQ(lv_obj_get_height(button), 38);
    EXPECT_EQ(lv_obj_get_style_radius(button, LV_PART_MAIN), 0);
    // Samples inside the play button, on row 47 (the last row of the 48 px bar), and on row 2
    // (above the button, which starts at y 4).
    EXPECT_EQ(pixelAt(12, 24), 0x3C3C3CU);
    EXPECT_EQ(pixelAt(400, 47), 0xB0B0B0U); // the bottom border
    EXPECT_EQ(pixelAt(100, 2), 0xF0F0F0U);
}

TEST_F(TopBarComponentTest, ADeletedBarNoLongerHearsTheSpaceKey)
{
    auto bar = makeBar(false);
    // Counting live objects before and after shows that reset deletes the bar's LVGL objects.
    const size_t objectsWithBar = lv_test_live_object_count();
    bar.reset();
    EXPECT_LT(lv_test_live_object_count(), objectsWithBar);
    EXPECT_EQ(lv_obj_get_child_count(screen), 0U);
    // Space after deletion neither toggles playback nor sends anything, so the key handling went
    // with the bar.
    lv_test_key_hit(keypad, ' ');
    EXPECT_FALSE(model().getProject().isPlaying);
    EXPECT_TRUE(channel.sent.empty());
}

} // namespace
