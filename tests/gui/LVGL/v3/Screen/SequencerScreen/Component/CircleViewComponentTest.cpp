/*
 * Tests the circle view: its tempo slider and label, its rings of arcs, one per circle, and its
 * playhead. The tests run under SequencerFixture. build() places the view in a flex box of the
 * view's size. tempos() lists the bpm values sent as set_bpm, and dragTempoTo drags the slider
 * with the fixture's test pointer. Tests cover how the stored tempo is limited at start, a drag
 * setting and sending the tempo, and the rings following the pattern, circle and track. They also
 * cover the playhead's handler being removed on destruction, and idle updates that neither redraw
 * nor create objects.
 */
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/CircleViewComponent.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>
#include <nlohmann/json.hpp>

#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/Widget/PlayheadWidget.hpp"
#include "gui/LVGL/v3/Widget/PolyCircleWidget.hpp"
#include "gui/LVGL/v3/Widget/SliderWidget.hpp"
#include "support/SequencerFixture.hpp"

using GUI::V3::CircleViewComponent;
using GUI::V3::ProjectData;
using nlohmann::json;

namespace {

class CircleViewComponentTest : public TestSupport::SequencerFixture {
protected:
    void TearDown() override
    {
        view.reset();
        EXPECT_TRUE(selectionHasNoObservers());
        SequencerFixture::TearDown();
    }

    // In a box of the circle view's size, placed by flex as the screen does.
    void build()
    {
        // Makes a new box each time it is called.
        lv_obj_t* box = lv_obj_create(screen);
        lv_obj_set_size(box, GUI::CIRCLE_VIEW_WIDTH, GUI::CIRCLE_VIEW_HEIGHT);
        lv_obj_set_style_pad_all(box, 0, LV_PART_MAIN);
        lv_obj_set_style_border_width(box, 0, LV_PART_MAIN);
        lv_obj_set_flex_flow(box, LV_FLEX_FLOW_COLUMN);
        view = std::make_unique<CircleViewComponent>();
        view->init(box);
        lv_obj_update_layout(screen);
    }

    std::vector<int> tempos() const
    {
        std::vector<int> sent;
        for (const json& data : channel.dataOf("set_bpm")) {
            // Uses at(), so a set_bpm message without bpm throws.
            sent.push_back(data.at("bpm").get<int>());
        }
        return sent;
    }

    // Drags the tempo slider's pointer from its centre to (x, y).
    void dragTempoTo(int32_t x, int32_t y)
    {
        const lv_point_t centre = centreOf(view->getTempoSlider()->getSlider());
        // One press, move and release, so the slider's value follows the pointer's end point.
        lv_test_pointer_press(pointer, centre.x, centre.y);
        lv_test_pointer_move(pointer, x, y);
        lv_test_pointer_release(pointer);
    }

    std::unique_ptr<CircleViewComponent> view;
};

TEST_F(CircleViewComponentTest, StartsWithTheProjectTempoKeptWithinTheSlider)
{
    struct Case {
        std::uint64_t stored;
        int shown;
    };
    // The stored tempo is held to 30–240: 0 becomes 30 and 999 becomes 240. The project keeps the
    // limited value, and building sends it once as an unsigned number.
    const Case cases[] = {{120, 120}, {0, 30}, {30, 30}, {240, 240}, {999, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        resetProject(ProjectData::createDefaultProject());
        project().bpm = c.stored;
        channel.sent.clear();
        build();
        EXPECT_EQ(lv_label_get_text(view->getTempoLabel()), "BPM " + std::to_string(c.shown));
        EXPECT_EQ(view->getTempoSlider()->getValue(), c.shown);
        EXPECT_EQ(project().bpm, static_cast<std::uint64_t>(c.shown));
        EXPECT_EQ(tempos(), std::vector<int>{c.shown});
        EXPECT_TRUE(channel.dataOf("set_bpm")[0].at("bpm").is_number_unsigned());
    }
}

TEST_F(CircleViewComponentTest, MovingTheSliderSetsShowsAndSendsTheTempo)
{
    build();
    // Cleared so that only the drag's messages are counted.
    channel.sent.clear();
    lv_area_t area;
    lv_obj_get_coords(view->getTempoSlider()->getSlider(), &area);
    // 40 pixels above the slider's top gives the maximum of 240, and 40 below its bottom gives the
    // minimum of 30.
    dragTempoTo((area.x1 + area.x2) / 2, area.y1 - 40);
    EXPECT_STREQ(lv_label_get_text(view->getTempoLabel()), "BPM 240");
    EXPECT_EQ(project().bpm, 240U);
    ASSERT_FALSE(tempos().empty());
    EXPECT_EQ(tempos().back(), 240);

    dragTempoTo((area.x1 + area.x2) / 2, area.y2 + 40);
    EXPECT_STREQ(lv_label_get_text(view->getTempoLabel()), "BPM 30");
    EXPECT_EQ(tempos().back(), 30);
}

TEST_F(CircleViewComponentTest, TheRingsFollowTheCircleThePatternAndTheTrack)
{
    // Pattern 1 gets a second circle, and pattern 0 gets an empty sequence for track 1.
    project().patterns[1].sequences[0].circles.push_back(project().patterns[1].sequences[0].circles[0]);
    project().patterns[0].sequences.push_back(GUI::V3::Sequence{});
    build();
    GUI::V3::PolyCircleWidget* poly = view->getPolyCircle();
    EXPECT_EQ(poly->getArcs().size(), 1U);

    model().setCurrentPattern(1);
    EXPECT_EQ(poly->getArcs().size(), 2U);

    project().patterns[1].sequences[0].circles.pop_back();
    // The circle subject fires without any other change, so the view must rebuild its arcs from
    // the model.
    lv_subject_notify(&selection().circleSubject);
    EXPECT_EQ(poly->getArcs().size(), 1U);

    model().setCurrentPattern(0);
    selection().trackIndex = 1;
    lv_subject_notify(&selection().trackSubject);
    // Track 1 of pattern 0 has an empty sequence, so no arcs remain.
    EXPECT_TRUE(poly->getArcs().empty()) << "a track without circles shows an empty view";
}

TEST_F(CircleViewComponentTest, UpdateReloadsTheRingsWhenTheTrackChanged)
{
    std::vector<GUI::V3::Circle>& circles = project().patterns[0].sequences[0].circles;
    // Track 0 gets four copies of its circle, and track 1 gets a default sequence with one circle.
    circles.assign(4, circles[0]);
    project().patterns[0].sequences.push_back(ProjectData::createDefaultSequence());
    build();
    view->update();
    EXPECT_EQ(view->getPolyCircle()->getArcs().size(), 4U);
    selection().trackIndex = 1;
    // The track changes without any subject firing, so update() alone must notice it and reload
    // one ring.
    view->update();
    EXPECT_EQ(view->getPolyCircle()->getArcs().size(), 1U);
}

TEST_F(CircleViewComponentTest, ThePlayheadsHandlerIsReachedThroughTheDispatcherAndNotAfterDestruction)
{
    build();
    project().isPlaying = true;
    // The report reaches the playhead through the dispatcher and sets its phase to 0.5.
    ASSERT_TRUE(deliver("transport_state", {{"playhead_phase", 0.5}, {"bpm", 120}, {"is_playing", true}}));
    EXPECT_DOUBLE_EQ(view->getPlayhead()->getPhase(), 0.5);
    // Another handler of the type, so that the next report is still dispatched.
    int bystanderCalls = 0;
    dispatcher->subscribe("transport_state", [&bystanderCalls](const json&) {
        ++bystanderCalls;
    });
    const std::size_t withThePlayhead = dispatcher->handlerCount();
    view.reset();
    // Destroying the view removes exactly its own handler.
    EXPECT_EQ(dispatcher->handlerCount(), withThePlayhead - 1) << "its handler stays after it";
    ASSERT_TRUE(deliver("transport_state", {{"playhead_phase", 0.75}, {"bpm", 120}, {"is_playing", true}}));
    EXPECT_EQ(bystanderCalls, 1);
    // The project's phase keeps the 0.5 from the first report, so after destruction nothing writes
    // the 0.75.
    EXPECT_DOUBLE_EQ(project().playheadPhase, 0.5) << "a report after the view went is not taken";
}

TEST_F(CircleViewComponentTest, AnIdleUpdateRecreatesNothing)
{
    build();
    view->update();
    // Captured after one update. Five further update and refresh cycles must leave the draw count
    // and the live object count unchanged.
    const unsigned drawn = view->getPolyCircle()->getDrawCount();
    const size_t objects = lv_test_live_object_count();
    for (int i = 0; i < 5; ++i) {
        view->update();
        lv_test_refresh(display);
    }
    EXPECT_EQ(view->getPolyCircle()->getDrawCount(), drawn);
    EXPECT_EQ(lv_test_live_object_count(), objects);
}

} // namespace
