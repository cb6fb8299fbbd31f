// Frames of the sequencer screen as the program builds it: a full frame, every
// component laid out and drawn, and a frame of the turning hand, for the
// default project and for a busy one of four circles of four 8-step
// subdivisions. The hand's frame is also measured in a real window, sent to
// the X server as the program sends it (these need an X display, DISPLAY, and
// are skipped without one).

#include <lv_test_hooks.h>
#include <lvgl.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "gui/LVGL/GuiEventDispatcher.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/CircleViewComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/SequencerScreen.hpp"
#include "gui/LVGL/v3/Widget/PlayheadWidget.hpp"
#include "ipc/IIPC.hpp"
#include "support/DiscardingChannel.hpp"

namespace {

using namespace GUI::V3;

using TestSupport::DiscardingChannel;

// The program's refresh period while something moves.
constexpr uint32_t kWindowFramePeriodMs = 16;

Project busyProject()
{
    Project project = ProjectData::createDefaultProject();
    Subdivision subdivision;
    subdivision.subdivision = 8;
    subdivision.notes.assign(8, Note{.active = true, .value = 60, .velocity = 100, .durationStep = 1});
    subdivision.notes[3].active = false;
    Circle circle;
    circle.subdivisions.assign(4, subdivision);
    project.patterns[0].sequences[0].circles.assign(4, circle);
    return project;
}

lv_display_t* makeOffScreenDisplay()
{
    lv_display_t* display = lv_display_create(800, 480);
    lv_test_use_manual_tick();
    return display;
}

// The program's window: its size and its refresh period.
lv_display_t* makeWindowDisplay()
{
    lv_display_t* display = lv_sdl_window_create(800, 480);
    if (display != nullptr) {
        lv_timer_set_period(lv_display_get_refr_timer(display), kWindowFramePeriodMs);
    }
    lv_test_use_manual_tick();
    return display;
}

// The sequencer screen of a project, loaded and drawn once, for the time of a
// benchmark; `frames` runs the timed loop. False when there is no display.
template <typename Frames>
bool withScreen(const Project& project, Frames frames, lv_display_t* (*makeDisplay)() = makeOffScreenDisplay)
{
    lv_init();
    lv_display_t* display = makeDisplay();
    if (display == nullptr) {
        lv_deinit();
        return false;
    }
    DiscardingChannel channel;
    EventDispatcher dispatcher(&channel, nullptr);
    GUI::eventDispatcher = &dispatcher;
    ProjectData* data = ProjectData::getInstance();
    data->setProject(project);
    data->setCurrentPattern(0);
    {
        SequencerScreen screen;
        screen.init();
        lv_screen_load(screen.getScreen());
        // Queued rebuilds run on the first passes.
        lv_timer_handler();
        lv_refr_now(display);
        frames(screen, display);
    }
    GUI::eventDispatcher = nullptr;
    lv_deinit();
    return true;
}

void fullFrames(benchmark::State& state, const Project& project)
{
    withScreen(project, [&state](SequencerScreen& screen, lv_display_t* display) {
        for (auto _ : state) {
            lv_obj_mark_layout_as_dirty(screen.getScreen());
            lv_obj_invalidate(screen.getScreen());
            screen.update();
            lv_refr_now(display);
        }
        state.counters["objects"] = static_cast<double>(lv_test_live_object_count());
    });
}

PlayheadWidget* playheadOf(const SequencerScreen& screen)
{
    for (IComponent* component : screen.getComponents()) {
        if (auto* view = dynamic_cast<CircleViewComponent*>(component)) {
            return view->getPlayhead();
        }
    }
    return nullptr;
}

// Loop turns of the screen, each one `beforeTurn` then the screen's update and
// a refresh, with how many objects each turn laid out and how many frames it drew.
template <typename BeforeTurn>
void countedTurns(benchmark::State& state, SequencerScreen& screen, lv_display_t* display, BeforeTurn beforeTurn)
{
    const uint32_t laidOutBefore = lv_test_objects_laid_out();
    const uint32_t framesBefore = lv_test_display_frames_drawn(display);
    for (auto _ : state) {
        beforeTurn();
        screen.update();
        lv_refr_now(display);
    }
    state.counters["objects_laid_out"]
        = static_cast<double>(lv_test_objects_laid_out() - laidOutBefore) / state.iterations();
    state.counters["frames_drawn"]
        = static_cast<double>(lv_test_display_frames_drawn(display) - framesBefore) / state.iterations();
}

// An ordinary loop turn of the whole screen while playing: a report moves the
// hand, and only its area is laid out, drawn and presented.
void playheadFrames(benchmark::State& state, const Project& project)
{
    withScreen(project, [&state](SequencerScreen& screen, lv_display_t* display) {
        Project& playing = ProjectData::getInstance()->getProject();
        playing.isPlaying = true;
        PlayheadWidget* playhead = playheadOf(screen);
        double phase = 0.0;
        // The hand itself is the one object a playhead frame lays out.
        countedTurns(state, screen, display, [&] {
            phase += 0.01;
            CircleViewComponent::takeTransportState(*playhead, {{"playhead_phase", phase}});
        });
        playing.isPlaying = false;
    });
}

// A loop turn of the program while playing, in its window: a report moves the
// hand, the screen updates, and the toolkit's timers run, reading the window
// system and drawing the frame and sending it to the X server. A refresh
// period passes between two turns, untimed, as in the program: the hand turns
// on by the clock, and the caches cool as they do between frames (a fixed
// count of turns: only the timed part counts towards a minimum time). The CPU
// time is the loop's own; the X server's is not counted.
void playheadFramesInWindow(benchmark::State& state, const Project& project)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    const bool ran = withScreen(
        project,
        [&state](SequencerScreen& screen, lv_display_t* display) {
            Project& playing = ProjectData::getInstance()->getProject();
            playing.isPlaying = true;
            PlayheadWidget* playhead = playheadOf(screen);
            double phase = 0.0;
            const uint32_t framesBefore = lv_test_display_frames_drawn(display);
            for (auto _ : state) {
                phase += 0.01;
                CircleViewComponent::takeTransportState(*playhead, {{"playhead_phase", phase}});
                screen.update();
                lv_tick_inc(kWindowFramePeriodMs);
                lv_timer_handler();
                state.PauseTiming();
                std::this_thread::sleep_for(std::chrono::milliseconds(kWindowFramePeriodMs));
                state.ResumeTiming();
            }
            state.counters["frames_drawn"]
                = static_cast<double>(lv_test_display_frames_drawn(display) - framesBefore) / state.iterations();
            playing.isPlaying = false;
        },
        makeWindowDisplay);
    if (!ran) {
        state.SkipWithError("no window");
    }
}

// A loop turn with nothing changed (paused, no input): nothing is laid out or drawn.
void BM_SequencerScreenIdleTurnBusyProject(benchmark::State& state)
{
    withScreen(busyProject(), [&state](SequencerScreen& screen, lv_display_t* display) {
        countedTurns(state, screen, display, [] {});
    });
}
BENCHMARK(BM_SequencerScreenIdleTurnBusyProject)->Unit(benchmark::kMicrosecond);

// The frame that playing costs most often: the default project's hand turning.
void BM_SequencerScreenPlayheadFrameDefaultProject(benchmark::State& state)
{
    playheadFrames(state, ProjectData::createDefaultProject());
}
BENCHMARK(BM_SequencerScreenPlayheadFrameDefaultProject)->Unit(benchmark::kMicrosecond);

void BM_SequencerScreenPlayheadFrameBusyProject(benchmark::State& state)
{
    playheadFrames(state, busyProject());
}
BENCHMARK(BM_SequencerScreenPlayheadFrameBusyProject)->Unit(benchmark::kMicrosecond);

void BM_SequencerScreenPlayheadFrameInWindowDefaultProject(benchmark::State& state)
{
    playheadFramesInWindow(state, ProjectData::createDefaultProject());
}
BENCHMARK(BM_SequencerScreenPlayheadFrameInWindowDefaultProject)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_SequencerScreenPlayheadFrameInWindowBusyProject(benchmark::State& state)
{
    playheadFramesInWindow(state, busyProject());
}
BENCHMARK(BM_SequencerScreenPlayheadFrameInWindowBusyProject)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_SequencerScreenFullFrameDefaultProject(benchmark::State& state)
{
    fullFrames(state, ProjectData::createDefaultProject());
}
BENCHMARK(BM_SequencerScreenFullFrameDefaultProject)->Unit(benchmark::kMillisecond);

void BM_SequencerScreenFullFrameBusyProject(benchmark::State& state)
{
    fullFrames(state, busyProject());
}
BENCHMARK(BM_SequencerScreenFullFrameBusyProject)->Unit(benchmark::kMillisecond);

} // namespace
