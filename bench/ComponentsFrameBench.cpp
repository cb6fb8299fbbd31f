// One frame of a screen holding the top bar, the sidebar and the keyboard: the
// whole screen laid out again and drawn, as after a screen switch.

#include <lv_test_hooks.h>
#include <lvgl.h>

#include <benchmark/benchmark.h>

#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/ScreenManager.hpp"
#include "gui/LVGL/v3/Component/SidebarComponent.hpp"
#include "gui/LVGL/v3/Component/TopBarComponent.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/KeyboardComponent.hpp"

namespace {

using namespace GUI::V3;

// Builds the scene once per run: LVGL on a manually ticked 800×480 display, the default project
// with the first note selected, and the three components placed in holders on the active screen.
struct FrameScene {
    FrameScene()
    {
        lv_init();
        lv_test_use_manual_tick();
        display = lv_display_create(800, 480);
        ProjectData* data = ProjectData::getInstance();
        data->setProject(ProjectData::createDefaultProject());
        data->selectNote(0, 0);

        lv_obj_t* screen = lv_screen_active();
        topBar.init(screen);
        sidebar.init(holder(screen, 0, GUI::TOP_BAR_HEIGHT, GUI::SIDEBAR_WIDTH, GUI::WORKSPACE_HEIGHT));
        keyboard.init(holder(screen, GUI::SEQUENCER_PANEL_X, GUI::TOP_BAR_HEIGHT + GUI::CIRCLE_VIEW_HEIGHT,
                             GUI::SEQUENCER_PANEL_INNER_WIDTH, GUI::KEYBOARD_HEIGHT));
        // One full refresh before timing, so the cost of the first layout is kept out of the loop.
        lv_test_refresh(display);
    }

    // ProjectData is a shared instance, so the note selection made here is cleared to keep it from
    // reaching other benchmarks in the process.
    ~FrameScene() { ProjectData::getInstance()->clearNoteSelection(); }

    // Plain container at the given rectangle with no padding or border, so its child component
    // gets exactly that area.
    static lv_obj_t* holder(lv_obj_t* parent, int x, int y, int width, int height)
    {
        lv_obj_t* obj = lv_obj_create(parent);
        lv_obj_set_pos(obj, x, y);
        lv_obj_set_size(obj, width, height);
        lv_obj_set_style_pad_all(obj, 0, LV_PART_MAIN);
        lv_obj_set_style_border_width(obj, 0, LV_PART_MAIN);
        return obj;
    }

    lv_display_t* display = nullptr;
    TopBarComponent topBar;
    SidebarComponent sidebar{GUI::ScreenId::Sequencer};
    KeyboardComponent keyboard;
};

void BM_TopBarSidebarKeyboardFrame(benchmark::State& state)
{
    {
        FrameScene scene;
        lv_obj_t* screen = lv_screen_active();
        for (auto _ : state) {
            // Without marking layout dirty and invalidating the whole screen, lv_refr_now would
            // find nothing to redo. Together they force a full relayout and redraw on every
            // iteration.
            lv_obj_mark_layout_as_dirty(screen);
            lv_obj_invalidate(screen);
            lv_refr_now(scene.display);
        }
        // Read while the scene is still alive, so it counts the scene's objects.
        state.counters["objects"] = static_cast<double>(lv_test_live_object_count());
    }
    lv_deinit();
}
BENCHMARK(BM_TopBarSidebarKeyboardFrame)->Unit(benchmark::kMillisecond);

} // namespace
