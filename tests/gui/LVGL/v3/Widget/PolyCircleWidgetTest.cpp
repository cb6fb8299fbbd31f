/*
 * Tests PolyCircleWidget as the circle view drives it: rings built from the circles of one pattern
 * and track, placed first on a fixed centre and then on the measured size, and rebuilt only when
 * their content or size changes. Each case edits the first pattern's first sequence through
 * circles() and hands the rings over with show(), which goes through CircleViewComponent::ringsAt.
 * The draw counter tells a rebuild from a no-op, and the dot lists show how many steps each ring
 * displays.
 */
#include "gui/LVGL/v3/Widget/PolyCircleWidget.hpp"

#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/v3/CircleColors.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/CircleViewComponent.hpp"
#include "support/SequencerFixture.hpp"

using GUI::V3::Circle;
using GUI::V3::CircleViewComponent;
using GUI::V3::Note;
using GUI::V3::PolyCircleWidget;
using GUI::V3::Subdivision;

namespace {

class PolyCircleWidgetTest : public TestSupport::SequencerFixture {
protected:
    void SetUp() override
    {
        SequencerFixture::SetUp();
        // A 440 by 220 view with no padding or border, so the widget's coordinates can be compared
        // directly with the view's.
        view = lv_obj_create(screen);
        lv_obj_set_size(view, 440, 220);
        lv_obj_set_style_pad_all(view, 0, LV_PART_MAIN);
        lv_obj_set_style_border_width(view, 0, LV_PART_MAIN);
        // Four equal eight-step circles give four rings of eight dots each for the first tests.
        circles() = {circleOf(8), circleOf(8), circleOf(8), circleOf(8)};
        poly = std::make_unique<PolyCircleWidget>();
        poly->init(view);
    }

    void TearDown() override
    {
        poly.reset();
        SequencerFixture::TearDown();
    }

    // Builds a circle with the given number of subdivisions, each claiming steps steps and holding
    // that many identical active notes; zero steps gives one empty subdivision.
    static Circle circleOf(int steps, int subdivisions = 1)
    {
        Circle circle;
        for (int i = 0; i < subdivisions; ++i) {
            Subdivision subdivision;
            subdivision.subdivision = static_cast<std::uint32_t>(steps);
            subdivision.notes.assign(static_cast<size_t>(steps), Note{true, 60, 100, 1});
            circle.subdivisions.push_back(subdivision);
        }
        return circle;
    }

    // The circles of that pattern and track, as the circle view hands them over.
    void show(size_t pattern, size_t track) { poly->setRings(CircleViewComponent::ringsAt(pattern, track)); }

    static std::vector<Circle>& circles() { return project().patterns[0].sequences[0].circles; }

    lv_obj_t* view = nullptr;
    std::unique_ptr<PolyCircleWidget> poly;
};

TEST_F(PolyCircleWidgetTest, BeforeTheFirstRedrawFourRingsCentreOnTheFixedLayout)
{
    show(0, 0);
    // Outer to inner. Each ring box is 2r + 4 wide around the fixed centre (170, 92): the outer
    // ring of radius 88 is 180 wide at x 80, y 2.
    const int radii[] = {88, 68, 49, 31};
    ASSERT_EQ(poly->getArcs().size(), 4U);
    // Read as set: a layout pass would measure the widget and redraw it.
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        lv_obj_t* ring = poly->getArcs()[i];
        EXPECT_EQ(lv_obj_get_style_width(ring, LV_PART_MAIN), 2 * radii[i] + 4);
        EXPECT_EQ(lv_obj_get_style_x(ring, LV_PART_MAIN), 170 - radii[i] - 2);
        EXPECT_EQ(lv_obj_get_style_y(ring, LV_PART_MAIN), 92 - radii[i] - 2);
        EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_arc_color(ring, LV_PART_INDICATOR)) & 0xFFFFFFU,
                  GUI::V3::CIRCLE_COLORS[i]);
        EXPECT_EQ(poly->getDots().at(i).size(), 8U);
    }
}

TEST_F(PolyCircleWidgetTest, ARedrawCentresTheRingsOnTheMeasuredSize)
{
    show(0, 0);
    poly->update();
    // The root fills the 440 x 220 view; its own padding and border take 22.
    lv_obj_t* outer = poly->getArcs()[0];
    EXPECT_EQ(lv_obj_get_width(outer), 2 * 88 + 4);
    // The measured centre is (220 - 22, 110 - 22) = (198, 88), so the outer ring's box sits at x
    // 108 and y -2.
    EXPECT_EQ(lv_obj_get_x(outer), 220 - 22 - 88 - 2);
    EXPECT_EQ(lv_obj_get_y(outer), 110 - 22 - 88 - 2);
    const lv_point_t centre = centreOf(outer);
    lv_area_t viewArea;
    lv_obj_get_coords(view, &viewArea);
    EXPECT_NEAR(centre.x - viewArea.x1, 220, 1) << "the rings turn round the playhead's pivot";
    EXPECT_NEAR(centre.y - viewArea.y1, 110, 1);
}

TEST_F(PolyCircleWidgetTest, RingsAndDotsAreRecreatedOnlyWhenWhatTheyShowChanged)
{
    show(0, 0);
    poly->update();
    // Counting starts here so the drawing done by the first show and update is left out; each step
    // below adds one or nothing.
    const unsigned drawn = poly->getDrawCount();
    struct Step {
        const char* name;
        std::function<void()> change;
        bool redrawn;
    };
    const Step steps[] = {
        {"another update",
         [this] {
             poly->update();
         },
         false},
        {"the same circles again",
         [this] {
             show(0, 0);
         },
         false},
        {"a frame drawn",
         [this] {
             pixelAt(0, 0);
         },
         false},
        {"a note switched off",
         [this] {
             circles()[1].subdivisions[0].notes[3].active = false;
             show(0, 0);
         },
         true},
        {"another pattern",
         [this] {
             show(1, 0);
         },
         true},
        {"a new size",
         [this] {
             lv_obj_set_size(view, 400, 200);
             poly->update();
         },
         true},
    };
    unsigned expected = drawn;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        expected += step.redrawn ? 1 : 0;
        EXPECT_EQ(poly->getDrawCount(), expected);
    }
}

TEST_F(PolyCircleWidgetTest, DotsShowEveryStepUpToTheLargestCount)
{
    // The first ring's first subdivision claims 4 steps but holds 2 notes, and the second is
    // raised to 64 steps while keeping 4 notes. The dot count of 4 + 64 shows that dots follow
    // each subdivision's step count, not its note count.
    Circle circle = circleOf(4, 2);
    circle.subdivisions[0].notes.resize(2);
    circle.subdivisions[0].notes[1].active = false;
    circle.subdivisions[1].subdivision = 64;
    circles() = {circle, circleOf(0), circleOf(16)};
    show(0, 0);
    const auto& dots = poly->getDots();
    ASSERT_EQ(dots.at(0).size(), 4U + 64U);
    EXPECT_EQ(dots.at(1).size(), 0U);
    EXPECT_EQ(dots.at(2).size(), 16U);
    const auto borderOf = [](const lv_obj_t* dot) {
        return lv_obj_get_style_border_width(dot, LV_PART_MAIN);
    };
    EXPECT_EQ(borderOf(dots.at(0)[0]), 0);
    EXPECT_EQ(borderOf(dots.at(0)[1]), 2) << "an inactive note is a ring";
    EXPECT_EQ(borderOf(dots.at(0)[2]), 0) << "steps without notes play";
    EXPECT_EQ(borderOf(dots.at(0)[3]), 0);
}

TEST_F(PolyCircleWidgetTest, MissingListsGiveAnEmptyView)
{
    struct Case {
        size_t pattern;
        size_t track;
    };
    const Case cases[] = {{0, 1}, {8, 0}, {static_cast<size_t>(-1), 0}, {0, static_cast<size_t>(-1)}};
    for (const Case& c : cases) {
        // Showing a valid pattern first proves the rings exist, so emptiness afterwards comes from
        // the bad index alone.
        show(0, 0);
        ASSERT_FALSE(poly->getArcs().empty());
        show(c.pattern, c.track);
        EXPECT_TRUE(poly->getArcs().empty());
        EXPECT_TRUE(poly->getDots().empty());
    }
}

} // namespace
