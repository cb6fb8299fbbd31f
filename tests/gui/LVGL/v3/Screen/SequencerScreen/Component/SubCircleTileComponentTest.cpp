/*
 * Tests a single sub-circle tile on its own: the layout of its ring, counter, selector and delete
 * cross, and the static setStepCount that resizes a subdivision's notes. It also covers the
 * messages a tile sends or withholds, and how its ring's highlight follows the model's note
 * selection. makeTile constructs a tile for a subdivision and circle index, sizes it as the panel
 * would, calls update and lays out the screen, so positions read afterwards are final. Tests then
 * click through the fixture and read the model back through selection() and project().
 */
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/SubCircleTileComponent.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/Widget/ButtonWidget.hpp"
#include "gui/LVGL/v3/Widget/Incrementer.hpp"
#include "gui/LVGL/v3/Widget/LabelWidget.hpp"
#include "gui/LVGL/v3/Widget/SelectorWidget.hpp"
#include "gui/LVGL/v3/Widget/SubCircleWidget.hpp"
#include "support/SequencerFixture.hpp"

using GUI::V3::Note;
using GUI::V3::ProjectData;
using GUI::V3::SubCircleTileComponent;
using GUI::V3::SubCircleWidget;
using GUI::V3::Subdivision;

namespace {

class SubCircleTileComponentTest : public TestSupport::SequencerFixture {
protected:
    std::unique_ptr<SubCircleTileComponent> makeTile(int subdivisionIndex, int circleIndex = 0)
    {
        // The constructor takes the circle index first and the subdivision index second.
        auto tile = std::make_unique<SubCircleTileComponent>(circleIndex, subdivisionIndex);
        tile->init(screen);
        // As the panel sizes its tiles at 800 x 480.
        lv_obj_set_size(tile->getObject(), GUI::RIGHT_PANEL_WIDTH, GUI::WORKSPACE_HEIGHT / 4 - 4);
        tile->update();
        lv_obj_update_layout(screen);
        return tile;
    }

    static Subdivision& firstSubdivision() { return project().patterns[0].sequences[0].circles[0].subdivisions[0]; }

    // A highlighted dot is drawn with a 2-pixel outline; the tests read that width to find the
    // selected step.
    static bool isHighlighted(const lv_obj_t* dot) { return lv_obj_get_style_outline_width(dot, LV_PART_MAIN) == 2; }
};

TEST_F(SubCircleTileComponentTest, PartsSitSideBySideWithTheCrossOnTop)
{
    auto tile = makeTile(1);
    struct Part {
        const char* name;
        lv_obj_t* obj;
        int x, w, h;
    };
    // Ring, counter and selector sit left to right at the top of the tile, all 100 tall; the
    // selector's width works out to 318 - 26 - 221 = 71 pixels.
    const Part parts[] = {
        {"ring", tile->getRing()->getObject(), 0, 126, 100},
        {"counter", tile->getCounter()->getObject(), 127, 94, 100},
        // It stops short of the "x" (22 wide, 2 from the edge) in the tile's corner.
        {"selector", tile->getSelector()->getObject(), 221, 318 - 26 - 221, 100},
    };
    for (const Part& part : parts) {
        SCOPED_TRACE(part.name);
        EXPECT_EQ(lv_obj_get_x(part.obj), part.x);
        EXPECT_EQ(lv_obj_get_y(part.obj), 0);
        EXPECT_EQ(lv_obj_get_width(part.obj), part.w);
        EXPECT_EQ(lv_obj_get_height(part.obj), part.h);
    }
    // The caption numbers subdivisions from 1, so index 1 reads "sub 2".
    EXPECT_STREQ(lv_label_get_text(tile->getCaption()->getObject()), "sub 2");
    lv_obj_t* cross = tile->getDeleteButton()->getObject();
    // The cross is the tile's last child, so LVGL draws it above the other parts.
    EXPECT_EQ(lv_obj_get_index(cross), static_cast<int32_t>(lv_obj_get_child_count(tile->getObject())) - 1);
    EXPECT_EQ(lv_obj_get_x(cross) + lv_obj_get_width(cross), lv_obj_get_content_width(tile->getObject()) - 2);
}

TEST_F(SubCircleTileComponentTest, StepCountsAddDefaultNotesAndStayWithinTheLargestRing)
{
    struct Case {
        int steps;
        size_t notes;
    };
    // Counts below 0 give 0 and counts above 64 give 64; the cases run on one subdivision in turn,
    // so 2 shrinks the 6 notes and 64 grows from 0.
    const Case cases[] = {{6, 6}, {2, 2}, {0, 0}, {-3, 0}, {64, 64}, {100, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        // setStepCount takes the circle index, then the subdivision index, then the count, and
        // returns false for a subdivision that does not exist.
        ASSERT_TRUE(SubCircleTileComponent::setStepCount(0, 0, c.steps));
        EXPECT_EQ(firstSubdivision().subdivision, c.notes);
        ASSERT_EQ(firstSubdivision().notes.size(), c.notes);
        for (const Note& note : firstSubdivision().notes) {
            EXPECT_EQ(note, SubCircleTileComponent::kDefaultNote);
        }
    }
    // The default project has one circle with one subdivision, so subdivision 1 and circle 2 are
    // missing.
    EXPECT_FALSE(SubCircleTileComponent::setStepCount(0, 1, 4));
    EXPECT_FALSE(SubCircleTileComponent::setStepCount(2, 0, 4));
}

TEST_F(SubCircleTileComponentTest, ATileOfAMissingSubdivisionSendsNothing)
{
    // The default project has no subdivision 3, so this tile has nothing to show or edit.
    auto tile = makeTile(3);
    testing::internal::CaptureStdout();
    tile->sendSubdivisionUpdated(false);
    click(tile->getCounter()->getPlusButton());
    click(tile->getSelector()->getMuteButton());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(channel.dataOf("SubdivisionUpdated").empty());
    // After the clicks, the project must still equal a fresh default project.
    EXPECT_EQ(project(), ProjectData::createDefaultProject());
}

TEST_F(SubCircleTileComponentTest, ADeletionMessagePrintsNothing)
{
    auto tile = makeTile(0);
    testing::internal::CaptureStdout();
    // A deletion is sent as a SubdivisionUpdated message, yet it prints no stdout line and carries
    // no "new" key.
    tile->sendSubdivisionDeleted(0, firstSubdivision());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(channel.dataOf("SubdivisionUpdated").size(), 1U);
    EXPECT_FALSE(channel.dataOf("SubdivisionUpdated")[0].contains("new"));
}

TEST_F(SubCircleTileComponentTest, ALeftClickOnAnotherCircleSelectsThatCircleAndTheNote)
{
    // Circle 1 is a copy of circle 0, so the tile for it has a subdivision 0 to act on.
    project().patterns[0].sequences[0].circles.push_back(project().patterns[0].sequences[0].circles[0]);
    auto tile = makeTile(0, 1);
    SubCircleWidget* ring = tile->getRing();
    // render(4) draws four dots for the test to click.
    ring->render(4);
    click(ring->getDots()[3]);
    // A click on another circle's ring moves the circle selection too, not only the note.
    EXPECT_EQ(selection().circleIndex, 1);
    EXPECT_EQ(selection().subdivisionIndex, 0);
    EXPECT_EQ(selection().noteIndex, 3);
    EXPECT_TRUE(isHighlighted(ring->getDots()[3]));
}

TEST_F(SubCircleTileComponentTest, TheRingsHighlightFollowsTheSelectionAndStaysInsideTheRing)
{
    auto tile = makeTile(0);
    SubCircleWidget* ring = tile->getRing();
    ring->render(4);
    auto highlighted = [&] {
        std::vector<bool> flags;
        for (lv_obj_t* dot : ring->getDots()) {
            flags.push_back(isHighlighted(dot));
        }
        return flags;
    };
    // Highlights follow model().selectNote(subdivision, note) without any click on the ring.
    model().selectNote(0, 3);
    EXPECT_EQ(highlighted(), (std::vector<bool>{false, false, false, true}));
    model().selectNote(0, 0);
    EXPECT_EQ(highlighted(), (std::vector<bool>{true, false, false, false}));
    ring->render(4);
    EXPECT_EQ(highlighted(), (std::vector<bool>{true, false, false, false})) << "a new drawing keeps the highlight";
    // Note 4 lies past the four dots, so none lights.
    model().selectNote(0, 4);
    EXPECT_EQ(highlighted(), (std::vector<bool>{false, false, false, false}));
    model().selectNote(1, 1);
    EXPECT_EQ(highlighted(), (std::vector<bool>{false, false, false, false})) << "another subdivision's note";
}

TEST_F(SubCircleTileComponentTest, DestructionLeavesNoObjectAndNoObserver)
{
    const size_t before = lv_test_live_object_count();
    auto tile = makeTile(0);
    // setDivision redraws the ring with 7 dots and setColor recolours it, so both paths have run
    // before the destructor.
    tile->setDivision(7);
    tile->setColor(0x00297B);
    EXPECT_EQ(tile->getRing()->getDots().size(), 7U);
    tile.reset();
    // Returning to the starting object count shows the tile freed every LVGL object it created.
    EXPECT_EQ(lv_test_live_object_count(), before);
    EXPECT_TRUE(selectionHasNoObservers());
}

} // namespace
