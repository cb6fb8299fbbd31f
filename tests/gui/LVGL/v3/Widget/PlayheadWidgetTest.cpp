#include "gui/LVGL/v3/Widget/PlayheadWidget.hpp"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>
#include <nlohmann/json.hpp>

#include "support/SequencerFixture.hpp"

using GUI::V3::PlayheadWidget;
using nlohmann::json;

namespace {

class PlayheadWidgetTest : public TestSupport::SequencerFixture {
protected:
    void SetUp() override
    {
        SequencerFixture::SetUp();
        view = lv_obj_create(screen);
        lv_obj_set_size(view, 440, 220);
        lv_obj_set_style_pad_all(view, 0, LV_PART_MAIN);
        lv_obj_set_style_border_width(view, 0, LV_PART_MAIN);
        playhead = std::make_unique<PlayheadWidget>([this] {
            return now;
        });
        playhead->init(view);
    }

    void TearDown() override
    {
        playhead.reset();
        SequencerFixture::TearDown();
    }

    void at(double seconds)
    {
        now = std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
    }

    std::chrono::steady_clock::time_point now{};
    lv_obj_t* view = nullptr;
    std::unique_ptr<PlayheadWidget> playhead;
};

TEST_F(PlayheadWidgetTest, ReportsSetThePhaseAndTheMeasuredRate)
{
    struct Step {
        const char* name;
        double time;
        bool playing;
        json data;
        double phase;
        double rate;
    };
    const Step steps[] = {
        {"first report", 1.0, true, {{"playhead_phase", 0.95}}, 0.95, -0.05},
        {"across the top after 0.1 s", 1.1, true, {{"playhead_phase", 0.05}}, 0.05, 1.0},
        {"no time between two reports leaves the rate", 1.1, true, {{"playhead_phase", 0.1}}, 0.1, 1.0},
        {"a negative phase is brought into range", 1.35, true, {{"playhead_phase", -0.25}}, 0.75, -1.4},
        {"ignored while not playing", 2.0, false, {{"playhead_phase", 0.5}}, 0.75, -1.4},
        {"a phase that is not a number is ignored", 2.0, true, {{"playhead_phase", "0.5"}}, 0.75, -1.4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        at(step.time);
        project().isPlaying = step.playing;
        playhead->onTransportState(step.data);
        EXPECT_NEAR(playhead->getPhase(), step.phase, 1e-9);
        EXPECT_NEAR(playhead->getRate(), step.rate, 1e-9);
    }
    EXPECT_NEAR(project().playheadPhase, 0.75, 1e-9);
}

TEST_F(PlayheadWidgetTest, SampleRateAndBufferSizeAreTakenKeyByKey)
{
    project().isPlaying = true;
    struct Case {
        json data;
        double sampleRate;
        std::uint64_t bufferSize;
    };
    const Case cases[] = {
        {{{"sample_rate", 48000.0}, {"buffer_size", 512}}, 48000.0, 512},
        {{{"sample_rate", "x"}, {"buffer_size", 128.9}}, 48000.0, 128},
        {{{"sample_rate", 44100}, {"buffer_size", -4}}, 44100.0, 128},
        {{{"buffer_size", true}}, 44100.0, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.dump());
        playhead->onTransportState(c.data);
        EXPECT_EQ(project().sampleRate, c.sampleRate);
        EXPECT_EQ(project().bufferSize, c.bufferSize);
    }
}

TEST_F(PlayheadWidgetTest, TheHandTurnsFromTheCentreAndIsMovedOnWhilePlaying)
{
    // 440 x 220: 110 - 22 = 88 to the outer ring, the hand 10 longer.
    struct Case {
        const char* name;
        bool playing;
        double time;
        lv_point_precise_t tip;
    };
    project().isPlaying = true;
    at(1.0);
    playhead->onTransportState({{"playhead_phase", 0.0}});
    at(2.0);
    playhead->onTransportState({{"playhead_phase", 0.0}}); // rate 0
    at(3.0);
    playhead->onTransportState({{"playhead_phase", 0.25}}); // rate 0.25 per second
    const Case cases[] = {
        {"at the report", true, 3.0, {318, 110}},
        {"a second later", true, 4.0, {220, 208}},
        {"paused: stays at the report", false, 5.0, {318, 110}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project().isPlaying = c.playing;
        at(c.time);
        playhead->update();
        // The frame that shows the hand; the next move waits for it.
        lv_refr_now(nullptr);
        const lv_point_precise_t* points = playhead->getPoints();
        EXPECT_EQ(points[0].x, 220);
        EXPECT_EQ(points[0].y, 110);
        EXPECT_NEAR(points[1].x, c.tip.x, 1);
        EXPECT_NEAR(points[1].y, c.tip.y, 1);
    }
}

// After a pause the hand goes on from where it stopped, at the rate measured
// before, whether the first report after play comes before or after the
// first turn of the loop.
TEST_F(PlayheadWidgetTest, PlayAfterAPauseGoesOnFromTheLastReportAtTheRateMeasuredBefore)
{
    for (const bool reportBeforeTurn : {false, true}) {
        SCOPED_TRACE(reportBeforeTurn ? "a report before the first turn" : "the first turn before a report");
        playhead = std::make_unique<PlayheadWidget>([this] {
            return now;
        });
        playhead->init(view);
        project().isPlaying = true;
        at(1.0);
        playhead->onTransportState({{"playhead_phase", 0.1}});
        at(1.5);
        playhead->onTransportState({{"playhead_phase", 0.2}}); // 0.2 per second
        project().isPlaying = false;
        at(2.0);
        playhead->update();
        lv_refr_now(nullptr);

        at(10.0);
        project().isPlaying = true;
        if (reportBeforeTurn) {
            playhead->onTransportState({{"playhead_phase", 0.2}});
        }
        playhead->update();
        lv_refr_now(nullptr);
        EXPECT_NEAR(project().playheadPhase, 0.2, 1e-9) << "no jump ahead by the pause";

        at(10.5);
        playhead->onTransportState({{"playhead_phase", 0.3}});
        EXPECT_NEAR(playhead->getRate(), 0.2, 1e-9) << "the pause is not taken as playing time";
        at(11.0);
        playhead->update();
        lv_refr_now(nullptr);
        EXPECT_NEAR(project().playheadPhase, 0.4, 1e-9) << "no stall until the next report";
    }
}

TEST_F(PlayheadWidgetTest, TheHandlerIsReachedThroughTheDispatcherAndNotAfterDestruction)
{
    project().isPlaying = true;
    at(1.0);
    ASSERT_TRUE(deliver("transport_state", {{"playhead_phase", 0.5}, {"bpm", 120}, {"is_playing", true}}));
    EXPECT_DOUBLE_EQ(playhead->getPhase(), 0.5);
    const std::size_t withThePlayhead = dispatcher->handlerCount();
    playhead.reset();
    EXPECT_EQ(dispatcher->handlerCount(), withThePlayhead - 1) << "its handler stays after it";
    EXPECT_DOUBLE_EQ(project().playheadPhase, 0.5);
}

TEST_F(PlayheadWidgetTest, ASizeChangeOfTheParentMovesTheHand)
{
    playhead->update();
    lv_obj_set_size(view, 300, 300);
    lv_obj_update_layout(view);
    EXPECT_EQ(playhead->getPoints()[0].x, 150);
    EXPECT_EQ(playhead->getPoints()[0].y, 150);
    EXPECT_EQ(playhead->getPoints()[1].y, 150 - (10 + 128));
}

} // namespace
