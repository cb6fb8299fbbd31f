#include "gui/LVGL/v3/Widget/PlayheadWidget.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>
#include <nlohmann/json.hpp>

#include "gui/LVGL/v3/Screen/SequencerScreen/Component/CircleViewComponent.hpp"
#include "support/SequencerFixture.hpp"

using GUI::V3::CircleViewComponent;
using GUI::V3::PlayheadWidget;
using nlohmann::json;

namespace {

class PlayheadWidgetTest : public TestSupport::SequencerFixture {
public:
    using SequencerFixture::project;

    void SetUp() override
    {
        SequencerFixture::SetUp();
        view = lv_obj_create(screen);
        lv_obj_set_size(view, 440, 220);
        lv_obj_set_style_pad_all(view, 0, LV_PART_MAIN);
        lv_obj_set_style_border_width(view, 0, LV_PART_MAIN);
        makePlayhead();
    }

    // A hand on the test's clock, joined to the project as the circle view joins its own.
    void makePlayhead()
    {
        playhead = std::make_unique<PlayheadWidget>([this] {
            return now;
        });
        playhead->init(view);
        CircleViewComponent::connectPlayhead(*playhead);
    }

    // What the circle view does with a "transport_state" it receives.
    void report(const json& data) { CircleViewComponent::takeTransportState(*playhead, data); }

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

// The sound leaving the device, and the engine's reports of it.
class BlockPacedEngine {
public:
    struct Report {
        double time;
        json data;
    };

    explicit BlockPacedEngine(bool reportEveryBlock) : reportEveryBlock(reportEveryBlock) {}

    double heardPhase(double time) const
    {
        const double phase = anchorPhase + (playing ? turnsPerSecond * (time - anchorTime) : 0.0);
        return phase - std::floor(phase);
    }

    void play(double time, double bpm)
    {
        reanchor(time);
        playing = true;
        turnsPerSecond = bpm / 120.0;
        tempo = bpm;
        nextBurst = time;
        answerMessage(time);
    }

    void pause(double time)
    {
        reanchor(time);
        playing = false;
        answerMessage(time);
    }

    void setBpm(double time, double bpm)
    {
        reanchor(time);
        turnsPerSecond = bpm / 120.0;
        tempo = bpm;
        answerMessage(time);
    }

    // The reports sent up to the time, in order.
    std::vector<Report> reportsUntil(double time)
    {
        while (playing && nextBurst <= time) {
            renderBurst();
        }
        std::vector<Report> due;
        while (!queued.empty() && queued.front().time <= time) {
            due.push_back(queued.front());
            ++reportsSent;
            queued.erase(queued.begin());
        }
        return due;
    }

    int reportsSent = 0;

private:
    static constexpr double kBlockSeconds = 512.0 / 44100.0;

    void reanchor(double time)
    {
        anchorPhase = heardPhase(time);
        anchorTime = time;
    }

    // The reported phase: the heard one, give or take half a device buffer.
    json reportAt(double time)
    {
        std::uniform_real_distribution<double> withinBuffer(-0.5, 0.5);
        return {{"playhead_phase", heardPhase(time) + withinBuffer(random) * kBlockSeconds * turnsPerSecond},
                {"bpm", tempo},
                {"is_playing", true}};
    }

    // A handled message is answered by a report a moment later.
    void answerMessage(double time) { queued.push_back({time + 0.001, reportAt(time + 0.001)}); }

    void renderBurst()
    {
        std::uniform_int_distribution<int> blocks(2, 4);
        std::uniform_real_distribution<double> lateness(-0.003, 0.003);
        const int count = blocks(random);
        for (int block = 0; block < count; ++block) {
            const double time = nextBurst + block * 0.0002;
            json report = reportAt(time);
            const int quarter = static_cast<int>(report["playhead_phase"].get<double>() * 4.0) & 3;
            if (reportEveryBlock || quarter != lastQuarter) {
                lastQuarter = quarter;
                queued.push_back({time, std::move(report)});
            }
        }
        nextBurst += count * kBlockSeconds + lateness(random);
    }

    bool reportEveryBlock;
    std::mt19937 random{30};
    bool playing = false;
    double anchorPhase = 0.0;
    double anchorTime = 0.0;
    double turnsPerSecond = 0.0;
    double tempo = 0.0;
    double nextBurst = 0.0;
    int lastQuarter = -1;
    std::vector<Report> queued;
};

// GUI frames with the engine's reports delivered in between, as the GUI loop
// takes them; it measures the hand against the heard phase while playing.
struct HandRun {
    HandRun(PlayheadWidgetTest& test, BlockPacedEngine& engine) : test(test), engine(engine) {}

    PlayheadWidgetTest& test;
    BlockPacedEngine& engine;
    double time = 0.0;
    std::mt19937 random{5};
    std::optional<double> lastShown;
    double largestDistance = 0.0;
    int stepsBack = 0;

    // The loop's turn updates the widget up to 30 ms before the refresh
    // timer draws the frame.
    void frameAt(double frameTime)
    {
        std::uniform_real_distribution<double> turnEarlier(0.0, std::min(0.030, frameTime - time));
        const double turnTime = frameTime - turnEarlier(random);
        for (const BlockPacedEngine::Report& report : engine.reportsUntil(turnTime)) {
            test.at(report.time);
            test.report(report.data);
        }
        test.at(turnTime);
        test.playhead->update();
        time = frameTime;
        test.at(time);
        lv_refr_now(nullptr);
        const double shown = PlayheadWidgetTest::project().playheadPhase;
        if (!PlayheadWidgetTest::project().isPlaying) {
            lastShown.reset();
            return;
        }
        largestDistance = std::max(largestDistance, std::abs(signedDistance(engine.heardPhase(time), shown)));
        if (lastShown && signedDistance(*lastShown, shown) < 0.0) {
            ++stepsBack;
        }
        lastShown = shown;
    }

    void until(double end)
    {
        std::uniform_real_distribution<double> frameSeconds(0.020, 0.045);
        while (time + 0.045 < end) {
            frameAt(time + frameSeconds(random));
        }
        frameAt(end);
    }

    // A key press is taken in the frame's turn; the next frames see the pause.
    void pauseAt(double pauseTime)
    {
        frameAt(pauseTime);
        PlayheadWidgetTest::project().isPlaying = false;
    }

    static double signedDistance(double from, double to)
    {
        const double d = std::fmod(to - from + 1.5, 1.0);
        return d - 0.5;
    }
};

TEST_F(PlayheadWidgetTest, ReportsSetTheHeardPhaseAndTheTempo)
{
    struct Step {
        const char* name;
        bool playing;
        json data;
        double phase;
        double rate;
    };
    // At the engine's 256-frame phase step, a cycle lasts two beats.
    const Step steps[] = {
        {"phase and tempo", true, {{"playhead_phase", 0.95}, {"bpm", 120}}, 0.95, 1.0},
        {"a tempo change", true, {{"playhead_phase", 0.05}, {"bpm", 60}}, 0.05, 0.5},
        {"a report without a tempo keeps it", true, {{"playhead_phase", 0.1}}, 0.1, 0.5},
        {"a negative phase is brought into range", true, {{"playhead_phase", -0.25}}, 0.75, 0.5},
        {"ignored while not playing", false, {{"playhead_phase", 0.5}, {"bpm", 240}}, 0.75, 0.5},
        {"values that are not numbers are ignored", true, {{"playhead_phase", "0.5"}, {"bpm", "240"}}, 0.75, 0.5},
        {"a negative tempo is ignored", true, {{"playhead_phase", 0.75}, {"bpm", -30}}, 0.75, 0.5},
        {"the phase step counts", true, {{"playhead_phase", 0.75}, {"buffer_size", 512}}, 0.75, 1.0},
    };
    at(1.0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        project().isPlaying = step.playing;
        report(step.data);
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
        report(c.data);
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
    at(3.0);
    report({{"playhead_phase", 0.25}, {"bpm", 30}}); // a quarter turn a second
    const Case cases[] = {
        {"at the report", true, 3.0, {318, 110}},
        {"a second later", true, 4.0, {220, 208}},
        {"paused: stands where it was", false, 5.0, {220, 208}},
        {"still paused", false, 6.0, {220, 208}},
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

// The hand against a block-paced engine: the engine renders 512-frame blocks
// in bursts of two to four as the device drains its ring, at times that
// jitter, and reports the phase of the sound leaving the device at the turns it
// reports on. That phase is known to within half a device buffer. The GUI
// draws a frame every 20 to 45 ms, some time after the loop's turn.
TEST_F(PlayheadWidgetTest, TheHandFollowsTheHeardPhaseThroughBurstsAPauseAndATempoChange)
{
    struct Case {
        const char* name;
        bool reportEveryBlock;
    };
    const Case cases[] = {{"reports at the quarters", false}, {"a report at every block", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project().bpm = 120;
        project().playheadPhase = 0.0;
        project().isPlaying = true;
        at(0.0);
        makePlayhead();
        BlockPacedEngine engine(c.reportEveryBlock);
        HandRun run(*this, engine);
        engine.play(0.0, 120);
        run.until(3.0);

        run.pauseAt(3.0);
        engine.pause(3.0);
        const double stood = project().playheadPhase;
        run.until(3.8);
        EXPECT_EQ(project().playheadPhase, stood) << "paused, the hand stands";

        project().isPlaying = true;
        engine.play(3.8, 120);
        run.frameAt(3.8);
        EXPECT_NEAR(project().playheadPhase, stood, 0.01) << "on play it goes on from where it stood";
        run.until(6.0);

        project().bpm = 90;
        engine.setBpm(6.0, 90);
        run.until(9.0);

        EXPECT_EQ(run.stepsBack, 0);
        EXPECT_LE(run.largestDistance, 0.01);
        std::printf("%s: largest distance from the heard phase %.4f turn, %d steps back, %d reports\n", c.name,
                    run.largestDistance, run.stepsBack, engine.reportsSent);
    }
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
