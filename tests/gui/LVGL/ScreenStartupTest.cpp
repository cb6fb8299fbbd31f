/*
 * Checks GUI::ScreenStartup::run, which takes a sequencer screen and an instrument screen. The
 * first fixture passes NotingScreen objects, which write their init calls and received keys into a
 * shared journal. It checks init order, which screen is current and shown, the startup log lines,
 * and that the keypad's group holds only the sequencer root. The second fixture runs startup with
 * the program's own SequencerScreen and InstrumentScreen in a temporary working directory. There
 * it checks the order of messages on the channel, and that space and s act whichever screen is
 * loaded.
 */
#include "gui/LVGL/ScreenStartup.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>
#include <nlohmann/json.hpp>

#include "gui/LVGL/ScreenManager.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/InstrumentScreen.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/SequencerScreen.hpp"
#include "support/LogRecorder.hpp"
#include "support/SequencerFixture.hpp"
#include "support/ToolkitFixture.hpp"

namespace {

using Journal = std::vector<std::string>;

// A screen that notes its init and the keys its root receives.
class NotingScreen : public GUI::V3::IScreen {
public:
    // The journal is held by reference and must outlive the screen; the fixture declares journal
    // before the two unique_ptrs, so it is built first and destroyed last.
    NotingScreen(Journal& journal, std::string name) : journal(journal), name(std::move(name)) {}
    ~NotingScreen() override
    {
        // root exists only after init; deleting it here needs LVGL still running, which is why
        // TearDown resets the screens before the toolkit goes.
        if (root != nullptr) {
            lv_obj_delete(root);
        }
    }

    void init() override
    {
        journal.push_back("init " + name);
        root = lv_obj_create(nullptr);
        // this is passed as user data so the static onKey can reach the journal and name; the root
        // only gets LV_EVENT_KEY while it is the focused object of the keypad's group.
        lv_obj_add_event_cb(root, onKey, LV_EVENT_KEY, this);
    }
    void update() override {}
    lv_obj_t* getScreen() override { return root; }

private:
    static void onKey(lv_event_t* event)
    {
        auto* self = static_cast<NotingScreen*>(lv_event_get_user_data(event));
        // The key is written as a number, so hitting 's' records "key 115" and space records "key
        // 32".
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
        // Cleared so that the log comparison in the tests sees only the lines written by run.
        TestSupport::loggedLines().clear();
    }

    // The screens go while the toolkit is still up.
    void TearDown() override
    {
        sequencerScreen.reset();
        instrumentScreen.reset();
        ToolkitFixture::TearDown();
    }

    Journal journal;
    // Both screens are made with the fixture, before SetUp, and share the one journal.
    std::unique_ptr<NotingScreen> sequencerScreen = std::make_unique<NotingScreen>(journal, "sequencer");
    std::unique_ptr<NotingScreen> instrumentScreen = std::make_unique<NotingScreen>(journal, "instrument");
    // References into the owned objects; they stay valid until TearDown resets the pointers.
    NotingScreen& sequencer = *sequencerScreen;
    NotingScreen& instrument = *instrumentScreen;
};

TEST_F(ScreenStartupTest, InitialisesTheSequencerScreenFirstAndShowsIt)
{
    GUI::ScreenStartup::run(sequencer, instrument);

    // Both screens are initialised, the sequencer one first.
    EXPECT_EQ(journal, (Journal{"init sequencer", "init instrument"}));
    GUI::ScreenManager* screens = GUI::ScreenManager::getInstance();
    EXPECT_EQ(screens->getCurrentScreen(), &sequencer);
    EXPECT_EQ(lv_screen_active(), sequencer.getScreen());
    EXPECT_EQ(TestSupport::loggedLines(),
              (Journal{"INFO [LVGL] Sequencer screen loaded", "INFO [LVGL] Keyboard configured"}));

    // run registered the instrument screen under its id too, so it can be loaded afterwards.
    screens->loadScreen(GUI::ScreenId::Instrument);
    EXPECT_EQ(screens->getCurrentScreen(), &instrument);
    EXPECT_EQ(lv_screen_active(), instrument.getScreen());
}

TEST_F(ScreenStartupTest, KeysReachTheSequencerScreenWhicheverScreenIsShown)
{
    GUI::ScreenStartup::run(sequencer, instrument);
    lv_group_t* group = lv_indev_get_group(keypad);
    ASSERT_NE(group, nullptr);
    // The group holds only the sequencer root, so that root stays focused and keeps getting keys
    // even while the instrument screen is shown, as the second half checks.
    EXPECT_EQ(lv_group_get_obj_count(group), 1U);
    EXPECT_EQ(lv_group_get_focused(group), sequencer.getScreen());
    // The pointer input device is given no group.
    EXPECT_EQ(lv_indev_get_group(pointer), nullptr);

    journal.clear();
    // The journal was cleared above, so it holds only the two key events: one before the switch to
    // the instrument screen and one after.
    lv_test_key_hit(keypad, 's');
    GUI::ScreenManager::getInstance()->loadScreen(GUI::ScreenId::Instrument);
    lv_test_key_hit(keypad, ' ');
    EXPECT_EQ(journal, (Journal{"key 115 on sequencer", "key 32 on sequencer"}));
}

TEST_F(ScreenStartupTest, OnlyTheFirstKeypadReadsIntoTheGroup)
{
    // Made before run; the fixture's own keypad existed earlier, and only that one gets the group.
    lv_indev_t* secondKeypad = lv_test_keypad_create();
    GUI::ScreenStartup::run(sequencer, instrument);
    EXPECT_NE(lv_indev_get_group(keypad), nullptr);
    EXPECT_EQ(lv_indev_get_group(secondKeypad), nullptr);
}

// The program's own two screens, in a private working directory that holds
// the shipped presets, so that "s" saves there.
class ScreenStartupOfBothScreens : public TestSupport::SequencerFixture {
protected:
    void SetUp() override
    {
        SequencerFixture::SetUp();
        previousDirectory = std::filesystem::current_path();
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; after the
        // call it holds the created directory's path.
        char pattern[] = "/tmp/qv-screen-startup.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        // The presets are linked rather than copied; remove_all in TearDown removes the link, not
        // the source tree it points to.
        std::filesystem::create_directory_symlink(std::filesystem::path(QV_SOURCE_DIR) / "presets",
                                                  directory / "presets");
        // Relative paths now resolve in the temporary directory, so project_save.json is written
        // there.
        std::filesystem::current_path(directory);
        sequencerScreen = std::make_unique<GUI::V3::SequencerScreen>();
        instrumentScreen = std::make_unique<GUI::V3::InstrumentScreen>();
        // Startup runs in SetUp, so every test begins with the screens built and startup's
        // messages already in channel.sent.
        GUI::ScreenStartup::run(*sequencerScreen, *instrumentScreen);
    }

    // The screens go while the toolkit is still up.
    void TearDown() override
    {
        // Screens are destroyed in reverse order of creation. Then the old working directory is
        // restored before the temporary one is removed.
        instrumentScreen.reset();
        sequencerScreen.reset();
        std::filesystem::current_path(previousDirectory);
        std::filesystem::remove_all(directory);
        SequencerFixture::TearDown();
    }

    // Where the first message of a type was sent; the end when none was.
    std::ptrdiff_t firstSent(const std::string& type) const
    {
        // value returns "" for a message with no type key, so such messages never match.
        const auto found = std::find_if(channel.sent.begin(), channel.sent.end(), [&](const nlohmann::json& message) {
            return message.value("type", "") == type;
        });
        // Yields the index of the first match, or the count of messages when there is none; with 3
        // messages and no match it returns 3.
        return found - channel.sent.begin();
    }

    std::filesystem::path previousDirectory;
    std::filesystem::path directory;
    std::unique_ptr<GUI::V3::SequencerScreen> sequencerScreen;
    std::unique_ptr<GUI::V3::InstrumentScreen> instrumentScreen;
};

TEST_F(ScreenStartupOfBothScreens, TheSequencerScreenSpeaksFirstAndIsShown)
{
    EXPECT_EQ(GUI::ScreenManager::getInstance()->getCurrentScreen(), sequencerScreen.get());
    EXPECT_EQ(lv_screen_active(), sequencerScreen->getScreen());
    // Both messages must be present first, because an absent one returns the size and would make
    // the order comparison meaningless.
    ASSERT_LT(firstSent("set_bpm"), static_cast<std::ptrdiff_t>(channel.sent.size()));
    ASSERT_LT(firstSent("InstrumentLoaded"), static_cast<std::ptrdiff_t>(channel.sent.size()));
    EXPECT_LT(firstSent("set_bpm"), firstSent("InstrumentLoaded"));
}

TEST_F(ScreenStartupOfBothScreens, TheCircleSelectionAnswersGetCircleUpdateBeforeTheSynthEditor)
{
    // Startup's messages are dropped so firstSent sees only the replies to this request.
    channel.sent.clear();
    ASSERT_TRUE(deliver("GetCircleUpdate", {{"track", 0}, {"instr", "Bright Lead"}}));
    ASSERT_LT(firstSent("CircleUpdated"), static_cast<std::ptrdiff_t>(channel.sent.size()));
    ASSERT_LT(firstSent("ModuleUpdated"), static_cast<std::ptrdiff_t>(channel.sent.size()));
    EXPECT_LT(firstSent("CircleUpdated"), firstSent("ModuleUpdated"));
}

TEST_F(ScreenStartupOfBothScreens, SpaceAndSActOnEitherScreen)
{
    for (const int screenId : {GUI::ScreenId::Sequencer, GUI::ScreenId::Instrument}) {
        SCOPED_TRACE(screenId == GUI::ScreenId::Sequencer ? "on the sequencer screen" : "on the instrument screen");
        GUI::ScreenManager::getInstance()->loadScreen(screenId);
        channel.sent.clear();
        // The old save file is removed so that its existence after 's' proves this key press wrote
        // it, and its absence after 'S' shows the upper-case key does not save.
        std::filesystem::remove("project_save.json");
        // Read rather than assumed, because the pass for the first screen has already toggled
        // playback.
        const bool wasPlaying = model().getProject().isPlaying;

        lv_test_key_hit(keypad, ' ');
        EXPECT_EQ(model().getProject().isPlaying, !wasPlaying);
        EXPECT_EQ(channel.dataOf("PlayStateChanged"), (std::vector<nlohmann::json>{{{"isPlaying", !wasPlaying}}}));

        lv_test_key_hit(keypad, 'S');
        EXPECT_FALSE(std::filesystem::exists("project_save.json"));
        lv_test_key_hit(keypad, 's');
        EXPECT_TRUE(std::filesystem::exists("project_save.json"));
    }
}

} // namespace
