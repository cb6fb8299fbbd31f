#include "gui/LVGL/ScreenStartup.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/ScreenManager.hpp"
#include "support/LogRecorder.hpp"
#include "support/ToolkitFixture.hpp"

namespace {

using Journal = std::vector<std::string>;

// A screen that notes its init and the keys its root receives.
class NotingScreen : public GUI::V3::IScreen {
public:
    NotingScreen(Journal& journal, std::string name) : journal(journal), name(std::move(name)) {}
    ~NotingScreen() override
    {
        if (root != nullptr) {
            lv_obj_delete(root);
        }
    }

    void init() override
    {
        journal.push_back("init " + name);
        root = lv_obj_create(nullptr);
        lv_obj_add_event_cb(root, onKey, LV_EVENT_KEY, this);
    }
    void update() override {}
    lv_obj_t* getScreen() override { return root; }

private:
    static void onKey(lv_event_t* event)
    {
        auto* self = static_cast<NotingScreen*>(lv_event_get_user_data(event));
        self->journal.push_back("key " + std::to_string(lv_event_get_key(event)) + " on " + self->name);
    }

    Journal& journal;
    std::string name;
    lv_obj_t* root = nullptr;
};

class ScreenStartupTest : public TestSupport::ToolkitFixture {
protected:
    void SetUp() override
    {
        ToolkitFixture::SetUp();
        TestSupport::loggedLines().clear();
    }

    Journal journal;
    NotingScreen sequencer{journal, "sequencer"};
    NotingScreen instrument{journal, "instrument"};
};

TEST_F(ScreenStartupTest, InitialisesTheSequencerScreenFirstAndShowsIt)
{
    GUI::ScreenStartup::run(sequencer, instrument);

    EXPECT_EQ(journal, (Journal{"init sequencer", "init instrument"}));
    GUI::ScreenManager* screens = GUI::ScreenManager::getInstance();
    EXPECT_EQ(screens->getCurrentScreen(), &sequencer);
    EXPECT_EQ(lv_screen_active(), sequencer.getScreen());
    EXPECT_EQ(TestSupport::loggedLines(),
              (Journal{"INFO [LVGL] Sequencer screen loaded", "INFO [LVGL] Keyboard configured"}));

    screens->loadScreen(GUI::ScreenId::Instrument);
    EXPECT_EQ(screens->getCurrentScreen(), &instrument);
    EXPECT_EQ(lv_screen_active(), instrument.getScreen());
}

TEST_F(ScreenStartupTest, KeysReachTheSequencerScreenWhicheverScreenIsShown)
{
    GUI::ScreenStartup::run(sequencer, instrument);
    lv_group_t* group = lv_indev_get_group(keypad);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(lv_group_get_obj_count(group), 1U);
    EXPECT_EQ(lv_group_get_focused(group), sequencer.getScreen());
    EXPECT_EQ(lv_indev_get_group(pointer), nullptr);

    journal.clear();
    lv_test_key_hit(keypad, 's');
    GUI::ScreenManager::getInstance()->loadScreen(GUI::ScreenId::Instrument);
    lv_test_key_hit(keypad, ' ');
    EXPECT_EQ(journal, (Journal{"key 115 on sequencer", "key 32 on sequencer"}));
}

TEST_F(ScreenStartupTest, OnlyTheFirstKeypadReadsIntoTheGroup)
{
    lv_indev_t* secondKeypad = lv_test_keypad_create();
    GUI::ScreenStartup::run(sequencer, instrument);
    EXPECT_NE(lv_indev_get_group(keypad), nullptr);
    EXPECT_EQ(lv_indev_get_group(secondKeypad), nullptr);
}

} // namespace
