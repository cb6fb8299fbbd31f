// The top bar, a sidebar, an ADSR editor and the keyboard laid out in an
// 800 x 480 SDL window on the X display (Xvfb under the test runner), drawn,
// written as a PNG in the build tree and checked for their colours.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/GuiEventDispatcher.hpp"
#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/ScreenManager.hpp"
#include "gui/LVGL/v3/Component/PatternSelectorComponent.hpp"
#include "gui/LVGL/v3/Component/SidebarComponent.hpp"
#include "gui/LVGL/v3/Component/TopBarComponent.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/Component/ADSRComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/KeyboardComponent.hpp"
#include "gui/LVGL/v3/Widget/ButtonWidget.hpp"
#include "gui/LVGL/v3/Widget/NoteKeyWidget.hpp"

using namespace GUI::V3;

namespace {

lv_point_t centreOf(const lv_obj_t* obj)
{
    lv_area_t area;
    lv_obj_get_coords(obj, &area);
    return {(area.x1 + area.x2) / 2, (area.y1 + area.y2) / 2};
}

// A placed, borderless container for a component that fills its parent.
lv_obj_t* makeHolder(lv_obj_t* parent, int x, int y, int width, int height)
{
    lv_obj_t* holder = lv_obj_create(parent);
    lv_obj_set_pos(holder, x, y);
    lv_obj_set_size(holder, width, height);
    lv_obj_set_style_pad_all(holder, 0, LV_PART_MAIN);
    lv_obj_set_style_border_width(holder, 0, LV_PART_MAIN);
    lv_obj_set_style_radius(holder, 0, LV_PART_MAIN);
    lv_obj_remove_flag(holder, LV_OBJ_FLAG_SCROLLABLE);
    return holder;
}

class ComponentsScreenshotXvfbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        lv_init();
        display = lv_sdl_window_create(800, 480);
        ASSERT_NE(display, nullptr);
        lv_test_use_manual_tick();
        GUI::eventDispatcher = nullptr;
        ProjectData* data = ProjectData::getInstance();
        data->setProject(ProjectData::createDefaultProject());
        data->getSelection().trackIndex = 0;
        data->setCurrentPattern(0);
    }

    void TearDown() override
    {
        keyboard.reset();
        adsr.reset();
        sidebar.reset();
        topBar.reset();
        if (display != nullptr) {
            ProjectData::getInstance()->clearNoteSelection();
            lv_deinit();
        }
    }

    void buildScene()
    {
        lv_obj_t* screen = lv_screen_active();
        topBar = std::make_unique<TopBarComponent>();
        topBar->init(screen);
        sidebar = std::make_unique<SidebarComponent>(GUI::ScreenId::Sequencer);
        sidebar->init(makeHolder(screen, 0, GUI::TOP_BAR_HEIGHT, GUI::SIDEBAR_WIDTH, GUI::WORKSPACE_HEIGHT));
        keyboard = std::make_unique<KeyboardComponent>();
        keyboard->init(makeHolder(screen, GUI::SEQUENCER_PANEL_X, GUI::TOP_BAR_HEIGHT + GUI::CIRCLE_VIEW_HEIGHT,
                                  GUI::SEQUENCER_PANEL_INNER_WIDTH, GUI::KEYBOARD_HEIGHT));
        adsr = std::make_unique<ADSRComponent>();
        adsr->init(screen);
        lv_obj_set_pos(adsr->getObject(), 490, 60);
        adsr->setValues(40, 60, 70, 90);
        // A selected note enables the keys: MIDI 60, C4, shows highlighted.
        ProjectData::getInstance()->selectNote(0, 0);
    }

    lv_display_t* display = nullptr;
    std::unique_ptr<TopBarComponent> topBar;
    std::unique_ptr<SidebarComponent> sidebar;
    std::unique_ptr<KeyboardComponent> keyboard;
    std::unique_ptr<ADSRComponent> adsr;
};

TEST_F(ComponentsScreenshotXvfbTest, TheComponentsDrawInTheirColours)
{
    buildScene();
    lv_test_refresh(display);
    const std::string path = std::string(QV_BINARY_DIR) + "/ComponentsScreenshotXvfbTest.png";
    ASSERT_TRUE(lv_test_display_write_png(display, path.c_str()));
    EXPECT_GT(std::filesystem::file_size(path), 0U);

    auto pixel = [this](lv_point_t point) {
        return lv_test_display_get_pixel(display, point.x, point.y);
    };
    lv_obj_t* playButton = topBar->getPlayButton()->getObject();
    lv_area_t play;
    lv_obj_get_coords(playButton, &play);
    EXPECT_EQ(pixel({play.x1 + 4, play.y1 + 4}), 0x3C3C3CU);
    EXPECT_EQ(pixel(centreOf(topBar->getPatternSelector()->getPatternIndicator(0))), 0x015726U);

    const NoteKeyWidget* c3 = keyboard->getWhiteKeys()[0];
    const NoteKeyWidget* c4 = keyboard->getWhiteKeys()[7];
    const NoteKeyWidget* cSharp3 = keyboard->getBlackKeys()[0];
    lv_area_t white;
    lv_obj_get_coords(c3->getObject(), &white);
    EXPECT_EQ(pixel({white.x1 + 4, white.y1 + 100}), 0xF0F0F0U); // below the black keys, above the name
    lv_area_t highlighted;
    lv_obj_get_coords(c4->getObject(), &highlighted);
    EXPECT_EQ(pixel({highlighted.x1 + 4, highlighted.y1 + 100}), 0xCE909AU);
    EXPECT_EQ(pixel({centreOf(cSharp3->getObject()).x, centreOf(cSharp3->getObject()).y - 20}), 0x1A1A1AU);

    EXPECT_EQ(pixel({centreOf(sidebar->getSequenceButton()).x - 12, centreOf(sidebar->getSequenceButton()).y + 80}),
              0x3C3C3CU);
    lv_area_t area;
    lv_obj_get_coords(adsr->getEnvelopeArea(), &area);
    EXPECT_EQ(pixel({area.x2 - 6, area.y1 + 6}), 0xE0E0E0U);
}

} // namespace
