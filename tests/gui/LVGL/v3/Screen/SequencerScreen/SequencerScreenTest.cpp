/*
 * Checks the sequencer screen on its own, built on the component fixture: which keys save the
 * project, the order of its components, the proportions of its grid and circle row, the first
 * circle row's selected look, the redraw after a subdivision is added, and that deleting it frees
 * every object it made. Each test runs in its own temporary working directory, so a save file can
 * be looked for and removed between cases. SetUp builds the screen, registers it with the screen
 * manager and loads it. TearDown destroys it before the fixture takes the toolkit down.
 */
#include "gui/LVGL/v3/Screen/SequencerScreen/SequencerScreen.hpp"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/ScreenManager.hpp"
#include "gui/LVGL/v3/Component/SidebarComponent.hpp"
#include "gui/LVGL/v3/Component/TopBarComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/CircleSelectionComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/CircleViewComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/KeyboardComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/SubCircleComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/SubCircleTileComponent.hpp"
#include "gui/LVGL/v3/Widget/AddElementWidget.hpp"
#include "gui/LVGL/v3/Widget/CircleSelectionWidget.hpp"
#include "gui/LVGL/v3/Widget/Incrementer.hpp"
#include "gui/LVGL/v3/Widget/PolyCircleWidget.hpp"
#include "support/ComponentFixture.hpp"

namespace fs = std::filesystem;
using GUI::V3::SequencerScreen;

namespace {

class SequencerScreenTest : public TestSupport::ComponentFixture {
protected:
    // The fixture comes up first so the toolkit exists. The working directory is switched before
    // init, and the screen is registered with the manager before it is loaded.
    void SetUp() override
    {
        ComponentFixture::SetUp();
        // "s" saves into the working directory: a private one.
        previousDirectory = fs::current_path();
        char pattern[] = "/tmp/qv-sequencer-sequencer->XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        fs::current_path(directory);
        sequencer->init();
        GUI::ScreenManager::getInstance()->addScreen(GUI::ScreenId::Sequencer, sequencer.get());
        GUI::ScreenManager::getInstance()->loadScreen(GUI::ScreenId::Sequencer);
    }

    void TearDown() override
    {
        // The screen goes while the toolkit is still up.
        sequencer.reset();
        // The previous directory is restored before the temporary one is removed.
        fs::current_path(previousDirectory);
        fs::remove_all(directory);
        ComponentFixture::TearDown();
    }

    // The keyboard reads into the sequencer screen's root, as at start-up.
    void routeKeyboardToTheScreen()
    {
        // Adding the screen's root to a group and binding the keypad to that group sends key
        // events to the root, where its key handling can see them.
        lv_group_t* group = lv_group_create();
        lv_group_add_obj(group, sequencer->getScreen());
        lv_indev_set_group(keypad, group);
    }

    // The layout is updated first, so the coordinates reflect any pending size changes rather than
    // stale ones.
    static lv_area_t areaOf(lv_obj_t* obj)
    {
        lv_obj_update_layout(obj);
        lv_area_t area;
        lv_obj_get_coords(obj, &area);
        return area;
    }

    fs::path previousDirectory;
    fs::path directory;
    std::unique_ptr<SequencerScreen> sequencer = std::make_unique<SequencerScreen>();
};

// A key to press, whether another screen is active when it is pressed, and whether a save file is
// expected afterwards.
struct KeyCase {
    std::uint32_t key;
    bool onOtherScreen;
    bool saves;
};

TEST_F(SequencerScreenTest, OnlyTheKeySSavesTheProjectOnEitherScreen)
{
    routeKeyboardToTheScreen();
    lv_obj_t* otherScreen = lv_obj_create(nullptr);
    // Only lowercase 's' is expected to save. It does so even while another screen is active,
    // because the keypad's group still points at the sequencer root.
    const KeyCase cases[] = {
        {'s', false, true}, {'s', true, true},   {'S', false, false},
        {'S', true, false}, {'a', false, false}, {' ', true, false},
    };
    for (const KeyCase& keyCase : cases) {
        SCOPED_TRACE(testing::Message() << "key " << keyCase.key
                                        << (keyCase.onOtherScreen ? " on the other screen" : ""));
        // The save file is removed first, so its existence reflects this key press alone.
        fs::remove(directory / "project_save.json");
        lv_screen_load(keyCase.onOtherScreen ? otherScreen : sequencer->getScreen());
        lv_test_key_hit(keypad, keyCase.key);
        EXPECT_EQ(fs::exists(directory / "project_save.json"), keyCase.saves);
    }
    // The sequencer screen is loaded back before the other screen is deleted, so the active screen
    // is never the one deleted.
    lv_screen_load(sequencer->getScreen());
    lv_obj_delete(otherScreen);
}

TEST_F(SequencerScreenTest, HoldsItsComponentsInUpdateOrder)
{
    const std::vector<GUI::V3::IComponent*>& components = sequencer->getComponents();
    // The later tests rely on this order by index: 1 is the sidebar, 2 the circle view, 3 the
    // circle selection and 5 the subdivision tiles.
    ASSERT_EQ(components.size(), 6U);
    EXPECT_NE(dynamic_cast<GUI::V3::TopBarComponent*>(components[0]), nullptr);
    EXPECT_NE(dynamic_cast<GUI::V3::SidebarComponent*>(components[1]), nullptr);
    EXPECT_NE(dynamic_cast<GUI::V3::CircleViewComponent*>(components[2]), nullptr);
    EXPECT_NE(dynamic_cast<GUI::V3::CircleSelectionComponent*>(components[3]), nullptr);
    EXPECT_NE(dynamic_cast<GUI::V3::KeyboardComponent*>(components[4]), nullptr);
    EXPECT_NE(dynamic_cast<GUI::V3::SubCircleComponent*>(components[5]), nullptr);
}

TEST_F(SequencerScreenTest, TheGridColumnsSplitTheWidthBesideTheSidebar55To45)
{
    auto* sidebar = dynamic_cast<GUI::V3::SidebarComponent*>(sequencer->getComponents()[1]);
    lv_obj_t* body = lv_obj_get_parent(sidebar->getObject());
    // The grid is the body's second child, and its first two children are the left and right
    // columns.
    lv_obj_t* grid = lv_obj_get_child(body, 1);
    const lv_area_t side = areaOf(sidebar->getObject());
    const lv_area_t left = areaOf(lv_obj_get_child(grid, 0));
    const lv_area_t right = areaOf(lv_obj_get_child(grid, 1));
    const int leftWidth = left.x2 - left.x1 + 1;
    const int rightWidth = right.x2 - right.x1 + 1;

    EXPECT_GT(left.x1, side.x2);
    EXPECT_EQ(right.x1, left.x2 + 1);
    // Less the theme's frames of the body and the grid, 2 px a side each.
    EXPECT_NEAR(leftWidth + rightWidth, 800 - 40 - 8, 1) << "the grid fills the width beside the sidebar";
    // left * 45 ≈ right * 55 holds when left : right is 55 : 45. For 752 px, 414 and 338 give
    // 18630 against 18590, a gap of 40, within the tolerance of 100.
    EXPECT_NEAR(leftWidth * 45, rightWidth * 55, 100) << leftWidth << " : " << rightWidth;
    EXPECT_EQ(left.y1, right.y1);
    EXPECT_EQ(left.y2, right.y2);
}

TEST_F(SequencerScreenTest, TheCircleViewAndTheCircleSelectionShareTheirRow4To1)
{
    auto* view = dynamic_cast<GUI::V3::CircleViewComponent*>(sequencer->getComponents()[2]);
    lv_obj_t* row = lv_obj_get_parent(view->getObject());
    ASSERT_EQ(lv_obj_get_child_count(row), 2U);
    const lv_area_t rowArea = areaOf(row);
    const lv_area_t circles = areaOf(lv_obj_get_child(row, 0));
    const lv_area_t selection = areaOf(lv_obj_get_child(row, 1));
    const int circlesWidth = circles.x2 - circles.x1 + 1;
    const int selectionWidth = selection.x2 - selection.x1 + 1;

    EXPECT_EQ(selection.x1, circles.x2 + 1);
    // A 4 : 1 split, with up to 4 px of rounding allowed.
    EXPECT_NEAR(circlesWidth, 4 * selectionWidth, 4) << circlesWidth << " : " << selectionWidth;
    // Less the theme's frame of the row, 2 px a side.
    EXPECT_NEAR(circlesWidth + selectionWidth, rowArea.x2 - rowArea.x1 + 1 - 4, 1);
    EXPECT_EQ(circles.y1, selection.y1);
    EXPECT_EQ(circles.y2, selection.y2);
}

// The column is sized by the screen after the rows are made: the selected look
// must follow it, not the width the rows had while they were made.
TEST_F(SequencerScreenTest, AtStartTheFirstCircleRowShowsItsSelectedLook)
{
    auto* selection = dynamic_cast<GUI::V3::CircleSelectionComponent*>(sequencer->getComponents()[3]);
    GUI::V3::CircleSelectionWidget* row = selection->getRow(0);
    const lv_area_t rowArea = areaOf(row->getObject());
    const lv_area_t panel = areaOf(row->getSidePanel());
    EXPECT_NEAR(panel.x2, rowArea.x2, 1) << "the dark block stands at the row's right edge";
    EXPECT_GE(panel.x1, rowArea.x1);
    const lv_area_t number = areaOf(row->getNumberLabel());
    // The centres are compared as integer midpoints of each box.
    EXPECT_LT((number.x1 + number.x2) / 2, (rowArea.x1 + rowArea.x2) / 2) << "the number moves left of centre";
}

// A subdivision added beside one of 5 steps has dots where the others have
// none: the circle view must draw it at once.
TEST_F(SequencerScreenTest, TheCircleViewDrawsAnAddedSubdivisionAtOnce)
{
    auto* view = dynamic_cast<GUI::V3::CircleViewComponent*>(sequencer->getComponents()[2]);
    auto* tiles = dynamic_cast<GUI::V3::SubCircleComponent*>(sequencer->getComponents()[5]);
    const auto dotCount = [view] {
        std::size_t count = 0;
        for (const auto& entry : view->getPolyCircle()->getDots()) {
            count += entry.second.size();
        }
        return count;
    };
    // Child -1 is the last child of the first tile's counter, the plus button. One click must
    // leave that tile with 5 steps, and the view then shows 5 dots.
    lv_obj_t* plus = lv_obj_get_child(tiles->getTiles().at(0)->getCounter()->getObject(), -1);
    click(plus);
    ASSERT_EQ(tiles->getTiles().at(0)->getDivision(), 5);
    ASSERT_EQ(dotCount(), 5U);

    // The add tile gives the current circle a second subdivision. The view must at once hold 4
    // more dots than the 5 already shown.
    click(tiles->getAddTile()->getObject());
    ASSERT_EQ(model().getCurrentCircle()->subdivisions.size(), 2U);
    EXPECT_EQ(dotCount(), 5U + 4U);
}

TEST_F(SequencerScreenTest, DeletingTheScreenLeavesNoObject)
{
    // The second screen lives in an inner scope, so its destructor runs before the count is
    // compared. It is never loaded.
    const std::size_t before = lv_test_live_object_count();
    {
        SequencerScreen second;
        second.init();
        EXPECT_GT(lv_test_live_object_count(), before);
    }
    EXPECT_EQ(lv_test_live_object_count(), before);
}

} // namespace
