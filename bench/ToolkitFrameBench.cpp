// Costs of the GUI toolkit: object churn (the circle view rebuilds its dots every
// frame), a full 800 x 480 frame of about 150 objects, and an idle loop turn.

#include <lv_test_hooks.h>
#include <lvgl.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Sets up a headless toolkit with an 800 x 480 display and a shared dot style, and tears both down
// when it goes. Each benchmark makes its own, so no objects carry over from one run to the next.
struct Toolkit {
    Toolkit()
    {
        lv_init();
        lv_test_use_manual_tick();
        display = lv_display_create(800, 480);
        // Dots get a covered, fully round background with no border or padding. lv_obj_add_style
        // keeps a pointer to this style, so it must outlive every dot.
        lv_style_init(&dot);
        lv_style_set_bg_opa(&dot, LV_OPA_COVER);
        lv_style_set_radius(&dot, LV_RADIUS_CIRCLE);
        lv_style_set_border_width(&dot, 0);
        lv_style_set_pad_all(&dot, 0);
    }
    ~Toolkit()
    {
        lv_deinit();
        lv_style_reset(&dot);
    }
    lv_display_t* display;
    lv_style_t dot;
};

// Makes a 14 x 14 dot at (x, y) in its parent, with the shared style plus its own background
// colour. The dot can be neither clicked nor scrolled.
lv_obj_t* makeDot(lv_obj_t* parent, const lv_style_t* style, int32_t x, int32_t y)
{
    lv_obj_t* o = lv_obj_create(parent);
    lv_obj_set_size(o, 14, 14);
    lv_obj_set_pos(o, x, y);
    lv_obj_add_style(o, style, 0);
    lv_obj_set_style_bg_color(o, lv_color_hex(0xAD1F95), 0);
    lv_obj_remove_flag(o, LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
    return o;
}

// Each iteration creates 100 dots and then deletes them, and the modulo keeps each one inside the
// root. For i = 57 that gives x = 399 % 380 = 19 and y = 741 % 280 = 181.
void BM_CreateDelete100Objects(benchmark::State& state)
{
    Toolkit tk;
    lv_obj_t* root = lv_obj_create(lv_screen_active());
    lv_obj_set_size(root, 400, 300);
    std::vector<lv_obj_t*> objs;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            objs.push_back(makeDot(root, &tk.dot, (i * 7) % 380, (i * 13) % 280));
        }
        for (lv_obj_t* o : objs) {
            lv_obj_delete(o);
        }
        // clear() keeps the vector's capacity, so later iterations push back without reallocating.
        objs.clear();
    }
}
BENCHMARK(BM_CreateDelete100Objects)->Unit(benchmark::kMicrosecond);

// A screen like the sequencer's: a flex column with a bar, a body row with a sidebar and a grid,
// labels, buttons, sliders, four rings of dots and a dozen keys.
void buildScene(const lv_style_t* dot)
{
    lv_obj_t* root = lv_screen_active();
    lv_obj_set_flex_flow(root, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_all(root, 0, 0);
    lv_obj_set_style_pad_gap(root, 0, 0);
    lv_obj_t* bar = lv_obj_create(root);
    lv_obj_set_size(bar, lv_pct(100), 46);
    lv_obj_set_flex_flow(bar, LV_FLEX_FLOW_ROW);
    for (int i = 0; i < 9; ++i) {
        lv_obj_t* b = lv_button_create(bar);
        lv_obj_set_size(b, 60, 30);
        lv_obj_t* l = lv_label_create(b);
        lv_label_set_text_fmt(l, "%d", i + 1);
        lv_obj_center(l);
    }
    lv_obj_t* body = lv_obj_create(root);
    // With a height of 0 and a flex grow of 1, the body takes whatever height the column leaves
    // below the 46-pixel bar.
    lv_obj_set_size(body, lv_pct(100), 0);
    lv_obj_set_flex_grow(body, 1);
    lv_obj_set_flex_flow(body, LV_FLEX_FLOW_ROW);
    lv_obj_set_style_pad_all(body, 0, 0);
    lv_obj_t* side = lv_obj_create(body);
    lv_obj_set_size(side, 40, lv_pct(100));
    // The grid keeps pointers to these arrays rather than copies, so they are static. The columns
    // split the width 55:45 between the left and right cells.
    static const int32_t cols[] = {LV_GRID_FR(55), LV_GRID_FR(45), LV_GRID_TEMPLATE_LAST};
    static const int32_t rows[] = {LV_GRID_FR(1), LV_GRID_TEMPLATE_LAST};
    lv_obj_t* grid = lv_obj_create(body);
    lv_obj_set_size(grid, 0, lv_pct(100));
    lv_obj_set_flex_grow(grid, 1);
    lv_obj_set_grid_dsc_array(grid, cols, rows);
    lv_obj_t* left = lv_obj_create(grid);
    lv_obj_set_grid_cell(left, LV_GRID_ALIGN_STRETCH, 0, 1, LV_GRID_ALIGN_STRETCH, 0, 1);
    lv_obj_set_style_pad_all(left, 0, 0);
    lv_obj_t* right = lv_obj_create(grid);
    lv_obj_set_grid_cell(right, LV_GRID_ALIGN_STRETCH, 1, 1, LV_GRID_ALIGN_STRETCH, 0, 1);
    lv_obj_set_flex_flow(right, LV_FLEX_FLOW_COLUMN);
    for (int i = 0; i < 4; ++i) {
        lv_obj_t* tile = lv_obj_create(right);
        lv_obj_set_size(tile, lv_pct(100), 80);
        lv_obj_t* l = lv_label_create(tile);
        lv_label_set_text_fmt(l, "sub %d", i + 1);
        lv_obj_t* s = lv_slider_create(tile);
        lv_obj_set_size(s, 100, 12);
        lv_obj_align(s, LV_ALIGN_RIGHT_MID, 0, 0);
    }
    const int radii[] = {88, 68, 49, 31};
    for (int c = 0; c < 4; ++c) {
        int r = radii[c];
        lv_obj_t* ring = lv_arc_create(left);
        // Each ring is 2r + 4 square and centred on (170, 92) in the left cell. For r = 88 that is
        // 180 pixels wide at (80, 2).
        lv_obj_set_size(ring, 2 * r + 4, 2 * r + 4);
        lv_obj_set_pos(ring, 170 - r - 2, 92 - r - 2);
        lv_arc_set_bg_angles(ring, 0, 360);
        // A value of 100 over full 0 to 360 background angles draws the indicator as a whole
        // circle. The main arc and the knob are hidden, so only that 2-pixel line shows.
        lv_arc_set_value(ring, 100);
        lv_obj_set_style_arc_width(ring, 0, LV_PART_MAIN);
        lv_obj_set_style_arc_width(ring, 2, LV_PART_INDICATOR);
        lv_obj_set_style_bg_opa(ring, 0, LV_PART_KNOB);
        for (int k = 0; k < 20; ++k) {
            // The 20 dots start at the top (a = -pi/2) and run clockwise, since y grows downwards.
            // The -7 centres each 14-pixel dot; for k = 5, a = 0 and the dot sits at (170 + r - 7,
            // 85).
            double a = k / 20.0 * 2 * M_PI - M_PI / 2;
            makeDot(left, dot, 170 + int(std::cos(a) * r) - 7, 92 + int(std::sin(a) * r) - 7);
        }
    }
    // Keys 0 to 13 are white and sit at x = 27k; keys from 14 on are black and narrower. Key 14
    // sits at 27 * 1 - 8 = 19, so it spans 19 to 35 across the border between the first two white
    // keys.
    for (int k = 0; k < 24; ++k) {
        bool black = k >= 14;
        lv_obj_t* key = lv_button_create(left);
        lv_obj_set_size(key, black ? 16 : 27, black ? 77 : 129);
        lv_obj_set_pos(key, black ? 27 * (k - 13) - 8 : 27 * k, 240);
        lv_obj_t* l = lv_label_create(key);
        lv_label_set_text(l, black ? "" : "C4");
        lv_obj_align(l, LV_ALIGN_BOTTOM_MID, 0, -4);
    }
}

void BM_LayoutAndDrawFullFrame(benchmark::State& state)
{
    Toolkit tk;
    buildScene(&tk.dot);
    // Draws once before timing, so the loop starts from a settled screen.
    lv_test_refresh(tk.display);
    lv_obj_t* scr = lv_screen_active();
    for (auto _ : state) {
        // Marking the layout dirty and invalidating the whole screen forces every iteration to lay
        // out and draw everything.
        lv_obj_mark_layout_as_dirty(scr);
        lv_obj_invalidate(scr);
        lv_refr_now(tk.display);
    }
    state.counters["objects"] = double(lv_test_live_object_count());
}
BENCHMARK(BM_LayoutAndDrawFullFrame)->Unit(benchmark::kMillisecond);

void BM_IdleLoopTurn(benchmark::State& state)
{
    Toolkit tk;
    buildScene(&tk.dot);
    lv_test_refresh(tk.display);
    uint32_t frames = lv_test_display_frames_drawn(tk.display);
    for (auto _ : state) {
        // Each turn advances the clock by 33 ms and runs the due timers. With nothing changed, the
        // frame count must stay the same, and the run is reported as an error if it moved.
        lv_tick_inc(33);
        benchmark::DoNotOptimize(lv_timer_handler());
    }
    if (lv_test_display_frames_drawn(tk.display) != frames) {
        state.SkipWithError("the idle loop drew a frame");
    }
}
BENCHMARK(BM_IdleLoopTurn)->Unit(benchmark::kMicrosecond);

} // namespace
