/*
 * Tests the instrument screen in two ways. The fixture test builds the screen, loads it and checks
 * the top bar, sidebar and synth editor against the layout constants. It also checks that the play
 * button's label follows the project's playing flag, and that deleting the screen brings the live
 * object count back to where it started. The X display test draws the screen into a real SDL
 * window, writes it as a PNG and samples pixels at the editor's title, its preset list and its
 * envelope area. areaOf turns a widget into an on-screen rectangle, and pixelsNear counts the
 * pixels in that rectangle that are close to a colour.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/Component/SidebarComponent.hpp"
#include "gui/LVGL/v3/Component/TopBarComponent.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/Component/ADSRComponent.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/Component/SynthEditComponent.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/InstrumentScreen.hpp"
#include "gui/LVGL/v3/Widget/ButtonWidget.hpp"
#include "gui/LVGL/v3/Widget/DropdownWidget.hpp"
#include "support/ComponentFixture.hpp"

using namespace GUI::V3;

// The screen reads the presets the program ships: tests run from the repository root.

namespace {

lv_area_t areaOf(const lv_obj_t* obj)
{
    // A layout pass comes first so that the coordinates include any pending flex placement.
    lv_obj_update_layout(obj);
    lv_area_t area;
    lv_obj_get_coords(obj, &area);
    return area;
}

// Compares the three low bytes one channel at a time (shifts 0, 8 and 16) and ignores the top
// byte. Example: 0x505050 against 0x6A5050 differs by 0x1A = 26 in the third channel, which is
// over the default 24, so the result is false.
bool near(uint32_t a, uint32_t b, int tolerance = 24)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
            return false;
        }
    }
    return true;
}

// How many pixels of the area are close to the colour.
int pixelsNear(lv_display_t* display, const lv_area_t& area, uint32_t colour, int tolerance = 24)
{
    int count = 0;
    // Both bounds are inclusive because an LVGL area includes its x2 and y2 edges, so a 10 by 2
    // area visits 20 pixels.
    for (int32_t y = area.y1; y <= area.y2; ++y) {
        for (int32_t x = area.x1; x <= area.x2; ++x) {
            count += near(lv_test_display_get_pixel(display, x, y), colour, tolerance) ? 1 : 0;
        }
    }
    return count;
}

class InstrumentScreenTest : public TestSupport::ComponentFixture {};

TEST_F(InstrumentScreenTest, TheSynthEditorFillsTheRowBesideTheSidebarUnderTheTopBar)
{
    // Taken before the screen exists, so the last check can show that deleting it freed every
    // object it made.
    const std::size_t before = lv_test_live_object_count();
    auto* instrument = new InstrumentScreen();
    instrument->init();
    lv_screen_load(instrument->getScreen());

    const lv_area_t bar = areaOf(instrument->getTopBar()->getObject());
    const lv_area_t sidebar = areaOf(instrument->getSidebar()->getObject());
    const lv_area_t editor = areaOf(instrument->getSynthEditor()->getObject());
    EXPECT_EQ(bar.y1, 0);
    // With y1 at 0 and inclusive edges, y2 + 1 is the bar's height.
    EXPECT_GE(bar.y2 + 1, GUI::TOP_BAR_HEIGHT);
    // The row holding both starts under the bar; its theme border is inside it.
    EXPECT_GT(sidebar.y1, bar.y2);
    // The sidebar starts at most 2 pixels below the first row after the bar.
    EXPECT_LE(sidebar.y1, bar.y2 + 1 + 2);
    // Inclusive coordinates, so the width is x2 - x1 + 1 and must equal the constant exactly.
    EXPECT_EQ(sidebar.x2 - sidebar.x1 + 1, GUI::SIDEBAR_WIDTH);
    EXPECT_EQ(editor.x1, sidebar.x2 + 1);
    EXPECT_EQ(editor.y1, sidebar.y1);
    // It fills the rest of the row, inside the row's border.
    lv_area_t row;
    // Content coordinates leave out the parent's border and padding, so matching right and bottom
    // edges mean the editor reaches the row's inner edge.
    lv_obj_get_content_coords(lv_obj_get_parent(instrument->getSynthEditor()->getObject()), &row);
    EXPECT_EQ(editor.x2, row.x2);
    EXPECT_EQ(editor.y2, row.y2);
    // The sidebar marks this screen.
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(instrument->getSidebar()->getInstrumentButton(), LV_PART_MAIN))
                  & 0xFFFFFFU,
              0x3C3C3CU);

    // The flag is set on the model and then update() is called, so the label must be read from the
    // project on update and not only at init.
    model().getProject().isPlaying = true;
    instrument->update();
    EXPECT_STREQ(lv_label_get_text(instrument->getTopBar()->getPlayButton()->getLabel()), "PAUSE");

    // The fixture's own screen is loaded first, so the instrument's screen is not the active one
    // when it is deleted.
    lv_screen_load(screen);
    delete instrument;
    EXPECT_EQ(lv_test_live_object_count(), before);
}

// Under the X display the test script starts: the screen drawn in the real
// window, written as a PNG in the build tree and checked at its landmarks.
TEST(InstrumentScreenXvfbTest, TheScreenShowsTheTitleThePresetListAndAnEnvelope)
{
    // An SDL window needs an X server, so without DISPLAY the test is skipped instead of failing.
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    // No fixture here: this test runs its own lv_init and lv_deinit around a real 800x480 window.
    lv_init();
    lv_display_t* display = lv_sdl_window_create(800, 480);
    ASSERT_NE(display, nullptr);
    lv_test_use_manual_tick();
    // Without a fixture the shared project is reset by hand to the default.
    ProjectData::getInstance()->setProject(ProjectData::createDefaultProject());
    auto* instrument = new InstrumentScreen();
    instrument->init();
    lv_screen_load(instrument->getScreen());
    // The wait and the refresh must come before any pixel is read, so that the loaded screen has
    // been drawn.
    lv_test_wait(100);
    lv_test_refresh(display);

    // QV_BINARY_DIR gives the build tree, so the image lands beside the build output.
    const std::string path = std::string(QV_BINARY_DIR) + "/InstrumentScreenXvfbTest.png";
    ASSERT_TRUE(lv_test_display_write_png(display, path.c_str()));
    EXPECT_TRUE(std::filesystem::file_size(path) > 0);

    SynthEditComponent& editor = *instrument->getSynthEditor();
    // The editor's first child is taken as the title.
    const lv_area_t title = areaOf(lv_obj_get_child(editor.getObject(), 0));
    // More than 20 pixels within 40 per channel of the text colour show that glyphs were drawn,
    // not only the background.
    EXPECT_GT(pixelsNear(display, title, 0x505050, 40), 20) << "the title's text";
    const lv_area_t list = areaOf(editor.getPresetDropdown()->getObject());
    // Exact values: 2 pixels in from the corner samples the list's fill, and the middle of its top
    // edge samples its border.
    EXPECT_EQ(lv_test_display_get_pixel(display, list.x1 + 2, list.y1 + 2), 0xF0F0F0U);
    EXPECT_EQ(lv_test_display_get_pixel(display, (list.x1 + list.x2) / 2, list.y1), 0xB0B0B0U);
    // Options are separated by newlines, and the shipped presets appear in alphabetical order.
    EXPECT_STREQ(lv_dropdown_get_options(editor.getPresetDropdown()->getObject()),
                 "Bright Lead\nDeep Bass\nGlass Pluck\nNoise Hat\nWarm Pad");
    ASSERT_EQ(editor.getEnvelopeEditors().size(), 1u);
    const lv_area_t envelope = areaOf(editor.getEnvelopeEditors()[0]->getEnvelopeArea());
    // The curve needs more than 100 matching pixels. The ground uses a tolerance of only 2 and
    // needs more than 1000 pixels, so most of the area must be almost exactly that colour.
    EXPECT_GT(pixelsNear(display, envelope, 0x00297B), 100) << "the envelope's curve";
    EXPECT_GT(pixelsNear(display, envelope, 0xE0E0E0, 2), 1000) << "the envelope's ground";

    delete instrument;
    lv_deinit();
}

} // namespace
