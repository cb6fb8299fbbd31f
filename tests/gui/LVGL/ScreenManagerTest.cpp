/*
 * Checks the program-wide screen registry. It starts with no current screen. loadScreen shows a
 * registered screen and makes it current. Unknown ids and screens whose root was never built leave
 * the current screen as it was. Registering twice under one id keeps the later screen. Each case
 * gets a fresh LVGL display in SetUp and shuts LVGL down in TearDown, but the registry object
 * lives on across cases.
 */
#include "gui/LVGL/ScreenManager.hpp"

#include <gtest/gtest.h>
#include <lvgl.h>

#include "gui/LVGL/v3/IScreen.hpp"

namespace {

class PlainScreen : public GUI::V3::IScreen {
public:
    // The root exists only after init; until then getScreen returns null, which is what makes the
    // "unbuilt" screen in the third case unbuilt.
    void init() override { root = lv_obj_create(nullptr); }
    void update() override {}
    lv_obj_t* getScreen() override { return root; }

private:
    lv_obj_t* root = nullptr;
};

// The registry is the program's one instance, so each case uses ids of its own.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv_init();
        display = lv_display_create(800, 480);
        startScreen = lv_screen_active();
    }

    void TearDown() override { lv_deinit(); }

    // Taken from getInstance when the fixture is built; the first case checks that a later call
    // returns this same object.
    GUI::ScreenManager& registry = *GUI::ScreenManager::getInstance();
    lv_display_t* display = nullptr;
    lv_obj_t* startScreen = nullptr;
};

// Runs first in its binary: nothing has been shown yet.
TEST_F(Registry, NoScreenIsCurrentBeforeTheFirstLoad)
{
    EXPECT_EQ(registry.getCurrentScreen(), nullptr);
    EXPECT_EQ(GUI::ScreenManager::getInstance(), &registry);
}

TEST_F(Registry, LoadingARegisteredScreenShowsItAndMakesItCurrent)
{
    PlainScreen sequencer;
    PlainScreen instrument;
    sequencer.init();
    instrument.init();
    registry.addScreen(GUI::ScreenId::Sequencer, &sequencer);
    registry.addScreen(GUI::ScreenId::Instrument, &instrument);

    registry.loadScreen(GUI::ScreenId::Instrument);
    EXPECT_EQ(registry.getCurrentScreen(), &instrument);
    EXPECT_EQ(lv_screen_active(), instrument.getScreen());

    registry.loadScreen(GUI::ScreenId::Sequencer);
    EXPECT_EQ(registry.getCurrentScreen(), &sequencer);
    EXPECT_EQ(lv_screen_active(), sequencer.getScreen());
}

TEST_F(Registry, UnknownIdsAndUnbuiltScreensChangeNothing)
{
    PlainScreen shown;
    PlainScreen unbuilt;
    shown.init();
    registry.addScreen(10, &shown);
    registry.addScreen(11, &unbuilt);
    registry.loadScreen(10);

    // 11 is registered but its screen has no root, and 12 was never registered in this case; after
    // each attempt the screen loaded before must still be current and active.
    for (const int id : {2, -1, 11, 12}) {
        registry.loadScreen(id);
        EXPECT_EQ(registry.getCurrentScreen(), &shown) << id;
        EXPECT_EQ(lv_screen_active(), shown.getScreen()) << id;
    }
}

TEST_F(Registry, ASecondScreenUnderOneIdReplacesTheFirst)
{
    PlainScreen first;
    PlainScreen second;
    first.init();
    second.init();
    registry.addScreen(20, &first);
    // The second addScreen under id 20 overwrites the first, so loading 20 shows second.
    registry.addScreen(20, &second);
    registry.loadScreen(20);
    EXPECT_EQ(registry.getCurrentScreen(), &second);
    EXPECT_EQ(lv_screen_active(), second.getScreen());
}

} // namespace
