/*
 * Tests the ring of step dots for one subdivision. makeRing wires the ring to the tile component's
 * callbacks, so clicks edit the fixture's project and selection as a tile would. The tests check
 * dot placement, step counts capped to 0..64, and dot style from note activity. They also check
 * left-click selection and right-click toggling with their edit notifications, and that
 * right-clicks on a missing pattern, sequence or note change nothing. Finally, bound subjects must
 * redraw the ring, and destroying it must remove every observer it added.
 */
#include "gui/LVGL/v3/Widget/SubCircleWidget.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/v3/CircleColors.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/SubCircleTileComponent.hpp"
#include "support/SequencerFixture.hpp"

using GUI::V3::Note;
using GUI::V3::SubCircleWidget;

namespace {

class SubCircleWidgetTest : public TestSupport::SequencerFixture {
protected:
    // A ring of the default project's only subdivision, sized as in a tile,
    // that shows the notes and whose clicks edit the project as its tile makes them.
    std::unique_ptr<SubCircleWidget> makeRing(int circle = 0, int subdivision = 0, int width = 126, int height = 100)
    {
        auto ring = std::make_unique<SubCircleWidget>();
        // The callbacks are set before init and the indexes after sizing, so the ring is complete
        // before a test renders it.
        ring->isStepActive = GUI::V3::SubCircleTileComponent::isStepActive;
        ring->onSelect = GUI::V3::SubCircleTileComponent::selectStep;
        ring->onToggle = GUI::V3::SubCircleTileComponent::toggleNote;
        ring->init(screen);
        ring->setSize(width, height);
        ring->setIndexes(circle, subdivision);
        return ring;
    }

    // The notes of the default project's first subdivision; tests replace or resize them before
    // building a ring.
    std::vector<Note>& notes() { return project().patterns[0].sequences[0].circles[0].subdivisions[0].notes; }

    struct Point {
        double x;
        double y;
    };

    // The exact centre of a dot, in the ring's co-ordinates.
    static Point centreInRing(const SubCircleWidget& ring, const lv_obj_t* dot)
    {
        // Forces layout first, so the coordinates read below are final.
        lv_obj_update_layout(dot);
        lv_area_t rootArea;
        lv_area_t dotArea;
        lv_obj_get_coords(ring.getObject(), &rootArea);
        lv_obj_get_coords(dot, &dotArea);
        // Toolkit areas are inclusive at both ends: a dot spanning x1 = 10 to x2 = 19 is 10 pixels
        // wide, and (10 + 19 + 1) / 2 gives centre 15.0.
        return {(dotArea.x1 + dotArea.x2 + 1) / 2.0 - rootArea.x1, (dotArea.y1 + dotArea.y2 + 1) / 2.0 - rootArea.y1};
    }

    // A filled dot is fully opaque with no border; an outlined dot fails this test because it has
    // a border.
    static bool isFilled(const lv_obj_t* dot)
    {
        return lv_obj_get_style_bg_opa(dot, LV_PART_MAIN) == LV_OPA_COVER
            && lv_obj_get_style_border_width(dot, LV_PART_MAIN) == 0;
    }
};

TEST_F(SubCircleWidgetTest, FourStepsSitAtTheTopRightBottomAndLeftOfTheRing)
{
    auto ring = makeRing();
    ring->render(4);
    ASSERT_EQ(ring->getDots().size(), 4U);
    // 126 x 100: the ring's radius is 100 / 2 - 14 = 36 around (63, 50).
    const int dx[] = {0, 1, 0, -1};
    const int dy[] = {-1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Point centre = centreInRing(*ring, ring->getDots()[static_cast<size_t>(i)]);
        const double offX = centre.x - 63.0;
        const double offY = centre.y - 50.0;
        // The guide places a dot on the ring's line, which lies a little
        // outside the radius.
        EXPECT_NEAR(offX, dx[i] * 37.0, 1.0);
        EXPECT_NEAR(offY, dy[i] * 37.0, 1.0);
    }
}

TEST_F(SubCircleWidgetTest, StepCountsFromZeroToTheLargestAndBeyond)
{
    struct Case {
        int steps;
        size_t dots;
    };
    // Negative counts draw no dots, and counts above 64 are held at 64.
    const Case cases[] = {{0, 0}, {-1, 0}, {3, 3}, {12, 12}, {16, 16}, {64, 64}, {65, 64}, {1000, 64}};
    auto ring = makeRing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        ring->render(c.steps);
        // The next check expects the ring and guide objects as two extra children beside the dots.
        EXPECT_EQ(ring->getDots().size(), c.dots);
        // The ring and the guide are drawn whatever the count.
        EXPECT_EQ(lv_obj_get_child_count(ring->getObject()), c.dots + 2);
    }
}

TEST_F(SubCircleWidgetTest, InactiveNotesAreOutlinedAndStepsWithoutANoteAreFilled)
{
    // Three notes for four steps: note 1 is inactive, and step 3 has no note at all.
    notes() = {Note{true, 60, 100, 1}, Note{false, 60, 100, 1}, Note{true, 60, 100, 1}};
    auto ring = makeRing();
    ring->render(4);
    const auto& dots = ring->getDots();
    EXPECT_TRUE(isFilled(dots[0]));
    EXPECT_FALSE(isFilled(dots[1]));
    // The outline of an inactive note is 2 pixels wide, in the first circle colour.
    EXPECT_EQ(lv_obj_get_style_border_width(dots[1], LV_PART_MAIN), 2);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_border_color(dots[1], LV_PART_MAIN)) & 0xFFFFFFU,
              GUI::V3::CIRCLE_COLORS[0]);
    EXPECT_TRUE(isFilled(dots[2]));
    EXPECT_TRUE(isFilled(dots[3])) << "a step without a note plays as active";
}

TEST_F(SubCircleWidgetTest, LeftAndRightClicksSelectMoveClearAndToggle)
{
    auto ring = makeRing();
    ring->render(4);
    int changes = 0;
    ring->onChange = [&] {
        ++changes;
    };
    int editNotifications = 0;
    // The observer's user data points at the counter it increments.
    lv_observer_t* watcher = lv_subject_add_observer(
        &model().getEditedSubject(),
        [](lv_observer_t* o, lv_subject_t*) {
            ++*static_cast<int*>(lv_observer_get_user_data(o));
        },
        &editNotifications);
    // Adding an observer fires it once at once, so the count is reset to measure only the clicks.
    editNotifications = 0;

    struct Step {
        const char* name;
        bool right;
        int dot;
        int subdivision; // the selection afterwards
        int note;
        bool active2; // note 2 afterwards
        int changes;
    };
    // The steps run in order on shared state. Dot 1 is selected, then dot 2, then dot 2 is clicked
    // again to clear the selection to -1. Each right-click on dot 2 then flips note 2 and adds one
    // onChange call and one edit notification; left clicks change the selection only.
    const Step steps[] = {
        {"left selects", false, 1, 0, 1, true, 0},
        {"left on another moves", false, 2, 0, 2, true, 0},
        {"left on the selected clears", false, 2, -1, -1, true, 0},
        {"right toggles off", true, 2, -1, -1, false, 1},
        {"right toggles on", true, 2, -1, -1, true, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        lv_obj_t* dot = ring->getDots()[static_cast<size_t>(step.dot)];
        if (step.right) {
            rightClick(dot);
        } else {
            click(dot);
        }
        EXPECT_EQ(selection().subdivisionIndex, step.subdivision);
        EXPECT_EQ(selection().noteIndex, step.note);
        EXPECT_EQ(notes()[2].active, step.active2);
        EXPECT_EQ(isFilled(ring->getDots()[2]), step.active2);
        EXPECT_EQ(changes, step.changes);
        EXPECT_EQ(editNotifications, step.changes) << "only a change of a note is announced as an edit, once";
    }
    // The observer's user data is a local counter, so the observer must go before that counter
    // leaves scope.
    lv_observer_remove(watcher);
}

TEST_F(SubCircleWidgetTest, ARightClickChangesNothingWhenTheNoteIsMissing)
{
    struct Case {
        const char* name;
        int pattern;
        int track;
        size_t noteCount;
    };
    // Pattern 9 and track 3 are absent from the default project; the third case leaves only two
    // notes while the fourth dot is clicked.
    const Case cases[] = {
        {"pattern missing", 9, 0, 4},
        {"sequence missing", 0, 3, 4},
        {"note missing", 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh project each time keeps one case's resize from carrying into the next.
        resetProject(GUI::V3::ProjectData::createDefaultProject());
        notes().resize(c.noteCount);
        auto ring = makeRing();
        ring->render(4);
        int changes = 0;
        ring->onChange = [&] {
            ++changes;
        };
        selection().patternIndex = c.pattern;
        selection().trackIndex = c.track;
        rightClick(ring->getDots()[3]);
        EXPECT_EQ(changes, 0);
        selection().patternIndex = 0;
        selection().trackIndex = 0;
        // The whole project is compared with a fresh default given the same resize, so an edit
        // anywhere fails the case.
        EXPECT_EQ(project(), [&] {
            GUI::V3::Project expected = GUI::V3::ProjectData::createDefaultProject();
            expected.patterns[0].sequences[0].circles[0].subdivisions[0].notes.resize(c.noteCount);
            return expected;
        }());
    }
}

TEST_F(SubCircleWidgetTest, BoundSubjectsRedrawTheRingAndDestructionRemovesEveryObserver)
{
    lv_subject_t division;
    lv_subject_t colour;
    lv_subject_init_int(&division, 4);
    // The subjects start at 4 divisions and the first circle colour; binding draws from these
    // values at once, as the next check shows.
    lv_subject_init_int(&colour, static_cast<int32_t>(GUI::V3::CIRCLE_COLORS[0]));
    {
        auto ring = makeRing();
        ring->bindDivisionSubject(&division);
        ring->bindColorSubject(&colour);
        EXPECT_EQ(ring->getDots().size(), 4U);
        lv_subject_set_int(&division, 7);
        EXPECT_EQ(ring->getDots().size(), 7U);
        // A colour change keeps the 7 dots and recolours them.
        lv_subject_set_int(&colour, static_cast<int32_t>(GUI::V3::CIRCLE_COLORS[2]));
        EXPECT_EQ(ring->getDots().size(), 7U);
        EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(ring->getDots()[0], LV_PART_MAIN)) & 0xFFFFFFU,
                  GUI::V3::CIRCLE_COLORS[2]);
    }
    // The ring was destroyed at the end of the block, so empty observer lists show it removed
    // every observer it added.
    EXPECT_EQ(division.observers_head, nullptr);
    EXPECT_EQ(colour.observers_head, nullptr);
    EXPECT_TRUE(selectionHasNoObservers());
    // The subjects are stack objects, so they are de-initialised only after the ring is gone.
    lv_subject_deinit(&division);
    lv_subject_deinit(&colour);
}

} // namespace
