// Frames of the sequencer screen's circle parts: the circle view with four
// circles of four 8-step subdivisions, the circle selection, four subdivision
// tiles and the keyboard. A full frame lays out and draws everything; a
// playhead frame is an ordinary loop turn while playing, in which only the
// hand moves.

#include <lv_test_hooks.h>
#include <lvgl.h>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/CircleSelectionComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/CircleViewComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/KeyboardComponent.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/SubCircleComponent.hpp"
#include "gui/LVGL/v3/Widget/PlayheadWidget.hpp"
#include "gui/LVGL/v3/Widget/PolyCircleWidget.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"

namespace {

using namespace GUI::V3;

Project fourByFourByEight()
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

struct SequencerScene {
    SequencerScene()
    {
        lv_init();
        lv_test_use_manual_tick();
        display = lv_display_create(800, 480);
        // The interface's own TrueType typeface, as the program draws with it.
        FontManager::init(QV_SOURCE_DIR "/assets/fonts/Jersey25-Regular.ttf");
        ProjectData* data = ProjectData::getInstance();
        data->setProject(fourByFourByEight());
        data->setCurrentPattern(0);
        data->selectNote(0, 0);

        lv_obj_t* screen = lv_screen_active();
        circleView.init(holder(screen, GUI::SEQUENCER_PANEL_X, GUI::TOP_BAR_HEIGHT,
                               GUI::CIRCLE_VIEW_WIDTH - GUI::CIRCLE_SELECTION_WIDTH, GUI::CIRCLE_VIEW_HEIGHT));
        circleSelection.init(holder(screen, GUI::CIRCLE_VIEW_RIGHT - GUI::CIRCLE_SELECTION_WIDTH, GUI::TOP_BAR_HEIGHT,
                                    GUI::CIRCLE_SELECTION_WIDTH, GUI::CIRCLE_VIEW_HEIGHT));
        keyboard.init(holder(screen, GUI::SEQUENCER_PANEL_X, GUI::TOP_BAR_HEIGHT + GUI::CIRCLE_VIEW_HEIGHT,
                             GUI::SEQUENCER_PANEL_INNER_WIDTH, GUI::KEYBOARD_HEIGHT));
        tiles.init(holder(screen, GUI::SEQUENCER_PANEL_WIDTH, GUI::TOP_BAR_HEIGHT, GUI::RIGHT_PANEL_WIDTH,
                          GUI::WORKSPACE_HEIGHT));
        // The pattern observers' rebuilds are queued.
        lv_timer_handler();
        turn();
    }

    ~SequencerScene() { ProjectData::getInstance()->clearNoteSelection(); }

    // A holder laid out by flex, as the screen places its components.
    static lv_obj_t* holder(lv_obj_t* parent, int x, int y, int width, int height)
    {
        lv_obj_t* obj = lv_obj_create(parent);
        lv_obj_set_pos(obj, x, y);
        lv_obj_set_size(obj, width, height);
        lv_obj_set_style_pad_all(obj, 0, LV_PART_MAIN);
        lv_obj_set_style_border_width(obj, 0, LV_PART_MAIN);
        lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_COLUMN);
        return obj;
    }

    // What one turn of the GUI loop does with these components.
    void turn()
    {
        circleView.update();
        circleSelection.update();
        keyboard.update();
        tiles.update();
        lv_refr_now(display);
    }

    lv_display_t* display = nullptr;
    CircleViewComponent circleView;
    CircleSelectionComponent circleSelection;
    KeyboardComponent keyboard;
    SubCircleComponent tiles;
};

void BM_SequencerPartsFullFrame(benchmark::State& state)
{
    {
        SequencerScene scene;
        lv_obj_t* screen = lv_screen_active();
        for (auto _ : state) {
            lv_obj_mark_layout_as_dirty(screen);
            lv_obj_invalidate(screen);
            scene.turn();
        }
        state.counters["objects"] = static_cast<double>(lv_test_live_object_count());
        state.counters["typeface"] = FontManager::getFont14() != &lv_font_montserrat_14 ? 1.0 : 0.0;
    }
    lv_deinit();
}
BENCHMARK(BM_SequencerPartsFullFrame)->Unit(benchmark::kMillisecond);

void BM_SequencerPartsPlayheadFrame(benchmark::State& state)
{
    {
        SequencerScene scene;
        ProjectData::getInstance()->getProject().isPlaying = true;
        PlayheadWidget* playhead = scene.circleView.getPlayhead();
        const unsigned rebuildsBefore = scene.circleView.getPolyCircle()->getDrawCount();
        const uint32_t framesBefore = lv_test_display_frames_drawn(scene.display);
        const uint32_t laidOutBefore = lv_test_objects_laid_out();
        double phase = 0.0;
        for (auto _ : state) {
            // A report a frame moves the hand by about 3.6 degrees.
            phase += 0.01;
            CircleViewComponent::takeTransportState(*playhead, {{"playhead_phase", phase}});
            scene.turn();
        }
        state.counters["ring_rebuilds"]
            = static_cast<double>(scene.circleView.getPolyCircle()->getDrawCount() - rebuildsBefore);
        state.counters["frames_drawn"]
            = static_cast<double>(lv_test_display_frames_drawn(scene.display) - framesBefore) / state.iterations();
        // The hand itself is the one object a playhead frame lays out.
        state.counters["objects_laid_out"]
            = static_cast<double>(lv_test_objects_laid_out() - laidOutBefore) / state.iterations();
        ProjectData::getInstance()->getProject().isPlaying = false;
    }
    lv_deinit();
}
BENCHMARK(BM_SequencerPartsPlayheadFrame)->Unit(benchmark::kMicrosecond);

} // namespace
