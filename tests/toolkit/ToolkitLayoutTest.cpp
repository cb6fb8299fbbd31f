/*
 * Tests the toolkit's layout engine on an 800 x 480 display, with pixel-exact expectations. It
 * covers theme defaults, flex growth and alignment, grid fractions, content sizes, alignment to
 * the parent and to another object, arcs, and which objects a change lays out again. bare strips
 * the theme's padding, gaps, border and scrolling, so every expected coordinate follows only from
 * the sizes a test sets. Table-driven tests delete or replace their container in each case, so one
 * case's objects never shift the next case's. Counters from the test hooks, for objects laid out
 * and frames drawn, show how much work a refresh did.
 */
#include <lv_test_hooks.h>
#include <lvgl.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

class ToolkitLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lv_init();
        lv_test_use_manual_tick();
        display = lv_display_create(800, 480);
        screen = lv_screen_active();
    }
    void TearDown() override { lv_deinit(); }

    // A container without the theme's padding, border and gaps.
    static lv_obj_t* bare(lv_obj_t* parent)
    {
        lv_obj_t* o = lv_obj_create(parent);
        lv_obj_set_style_pad_all(o, 0, 0);
        lv_obj_set_style_pad_gap(o, 0, 0);
        lv_obj_set_style_border_width(o, 0, 0);
        lv_obj_remove_flag(o, LV_OBJ_FLAG_SCROLLABLE);
        return o;
    }

    // Absolute coordinates, inclusive at both ends, so the width is x2 - x1 + 1; a full-width
    // object spans 0 to 799.
    static lv_area_t coords(const lv_obj_t* o)
    {
        lv_area_t a;
        lv_obj_get_coords(o, &a);
        return a;
    }

    lv_display_t* display = nullptr;
    lv_obj_t* screen = nullptr;
};

} // namespace

TEST_F(ToolkitLayoutTest, ThemeGivesAPlainChildPaddingBorderAndRadius)
{
    lv_obj_t* card = lv_obj_create(screen);
    lv_obj_t* child = lv_obj_create(card);
    lv_obj_set_pos(child, 0, 0);
    EXPECT_EQ(coords(child).x1, 22); // 20 px padding plus the 2 px border
    EXPECT_EQ(coords(child).y1, 22);
    EXPECT_EQ(lv_obj_get_style_radius(card, LV_PART_MAIN), 10);
    EXPECT_EQ(lv_obj_get_style_pad_row(card, LV_PART_MAIN), 11);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_border_color(card, LV_PART_MAIN)), 0xFFE0E0E0u);
    EXPECT_EQ(lv_obj_get_style_bg_opa(card, LV_PART_MAIN), LV_OPA_COVER);
    // lv_obj_get_x measures from the parent's content area, so it reads 0 while the absolute x is
    // 22.
    EXPECT_EQ(lv_obj_get_x(child), 0);
}

// The sequencer screen's frame: a column with a bar and a growing body; in the body a fixed
// sidebar and a growing grid of two FR columns.
TEST_F(ToolkitLayoutTest, FlexGrowAndGridFractionsSplitTheScreen)
{
    // A screen of its own, at 100 % of the 800 x 480 display.
    lv_obj_t* root = lv_obj_create(nullptr);
    lv_obj_set_size(root, lv_pct(100), lv_pct(100));
    lv_obj_set_style_pad_all(root, 0, 0);
    lv_obj_set_style_pad_gap(root, 0, 0);
    lv_obj_set_layout(root, LV_LAYOUT_FLEX);
    lv_obj_set_flex_flow(root, LV_FLEX_FLOW_COLUMN);
    lv_obj_t* bar = bare(root);
    // 10 % of 480 is 48, which lies between the minimum 46 and the maximum 92, so the bar spans
    // rows 0 to 47.
    lv_obj_set_size(bar, lv_pct(100), lv_pct(10));
    lv_obj_set_style_min_height(bar, 46, 0);
    lv_obj_set_style_max_height(bar, 92, 0);
    lv_obj_t* body = bare(root);
    // A height of 0 plus a grow of 1 gives the body everything left: 480 - 48 = 432 rows, 48 to
    // 479.
    lv_obj_set_size(body, lv_pct(100), 0);
    lv_obj_set_style_flex_grow(body, 1, 0);
    lv_obj_set_flex_flow(body, LV_FLEX_FLOW_ROW);
    lv_obj_t* sidebar = bare(body);
    lv_obj_set_size(sidebar, 40, lv_pct(100));
    lv_obj_t* grid = bare(body);
    lv_obj_set_size(grid, 0, lv_pct(100));
    // The grid grows into the 800 - 40 = 760 px beside the sidebar.
    lv_obj_set_style_flex_grow(grid, 1, 0);
    // 760 split 55 : 45 gives 418 and 342 px, which the expected x ranges of left and right
    // encode.
    static const int32_t cols[] = {LV_GRID_FR(55), LV_GRID_FR(45), LV_GRID_TEMPLATE_LAST};
    static const int32_t rows[] = {LV_GRID_FR(1), LV_GRID_TEMPLATE_LAST};
    lv_obj_set_grid_dsc_array(grid, cols, rows);
    lv_obj_t* left = bare(grid);
    lv_obj_set_grid_cell(left, LV_GRID_ALIGN_STRETCH, 0, 1, LV_GRID_ALIGN_STRETCH, 0, 1);
    lv_obj_t* right = bare(grid);
    lv_obj_set_grid_cell(right, LV_GRID_ALIGN_STRETCH, 1, 1, LV_GRID_ALIGN_STRETCH, 0, 1);
    lv_screen_load(root);

    struct Case {
        const char* name;
        lv_obj_t* obj;
        lv_area_t expected;
    };
    for (const Case& c : {Case{"bar", bar, {0, 0, 799, 47}}, Case{"body", body, {0, 48, 799, 479}},
                          Case{"sidebar", sidebar, {0, 48, 39, 479}}, Case{"grid", grid, {40, 48, 799, 479}},
                          Case{"left", left, {40, 48, 40 + 418 - 1, 479}},
                          Case{"right", right, {40 + 418, 48, 40 + 418 + 342 - 1, 479}}}) {
        lv_area_t a = coords(c.obj);
        EXPECT_EQ(a.x1, c.expected.x1) << c.name;
        EXPECT_EQ(a.y1, c.expected.y1) << c.name;
        EXPECT_EQ(a.x2, c.expected.x2) << c.name;
        EXPECT_EQ(a.y2, c.expected.y2) << c.name;
    }
}

TEST_F(ToolkitLayoutTest, FlexGrowRespectsMinAndMaxAndSkipsHiddenChildren)
{
    lv_obj_t* row = bare(screen);
    lv_obj_set_size(row, 300, 50);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_set_style_pad_column(row, 10, 0);
    lv_obj_t* fixed = bare(row);
    lv_obj_set_size(fixed, 50, 20);
    lv_obj_t* hidden = bare(row);
    lv_obj_set_size(hidden, 70, 20);
    // A hidden child takes neither width nor a gap, so the three visible children leave only two
    // gaps of 10.
    lv_obj_add_flag(hidden, LV_OBJ_FLAG_HIDDEN);
    lv_obj_t* one = bare(row);
    lv_obj_set_size(one, 0, 20);
    lv_obj_set_flex_grow(one, 1);
    lv_obj_set_style_max_width(one, 40, 0);
    lv_obj_t* three = bare(row);
    lv_obj_set_size(three, 0, 20);
    lv_obj_set_flex_grow(three, 3);
    // Free space 300 - 50 - 2 * 10 = 230; "one" would get 57 but stops at 40, "three" takes the rest.
    EXPECT_EQ(lv_obj_get_width(one), 40);
    // three gets 230 - 40 = 190 once one is capped.
    EXPECT_EQ(lv_obj_get_width(three), 190);
    EXPECT_EQ(lv_obj_get_x(one), 60);
    // one starts at 50 + 10 = 60, and three at 60 + 40 + 10 = 110.
    EXPECT_EQ(lv_obj_get_x(three), 110);
}

TEST_F(ToolkitLayoutTest, FlexPlacementsMainAndCross)
{
    struct Case {
        lv_flex_align_t main;
        lv_flex_align_t cross;
        int32_t firstX, secondX, firstY;
    };
    // With no gap, the two 30 px children take 60 px. Centred, they start at (200 - 60) / 2 = 70
    // and 100, and sit at (50 - 20) / 2 = 15 down. Space-between puts the second at 200 - 30 =
    // 170, and end alignment puts them at 50 - 20 = 30.
    for (const Case& c : {Case{LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, 0, 30, 0},
                          Case{LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, 70, 100, 15},
                          Case{LV_FLEX_ALIGN_SPACE_BETWEEN, LV_FLEX_ALIGN_END, 0, 170, 30}}) {
        lv_obj_t* row = bare(screen);
        lv_obj_set_size(row, 200, 50);
        lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
        // The cross alignment is used for both the items and the tracks.
        lv_obj_set_flex_align(row, c.main, c.cross, c.cross);
        lv_obj_t* a = bare(row);
        lv_obj_set_size(a, 30, 20);
        lv_obj_t* b = bare(row);
        lv_obj_set_size(b, 30, 20);
        EXPECT_EQ(lv_obj_get_x(a), c.firstX) << int(c.main);
        EXPECT_EQ(lv_obj_get_x(b), c.secondX) << int(c.main);
        EXPECT_EQ(lv_obj_get_y(a), c.firstY) << int(c.cross);
        lv_obj_delete(row);
    }
}

TEST_F(ToolkitLayoutTest, PercentAndContentSizes)
{
    lv_obj_t* box = lv_obj_create(screen); // theme padding 20, border 2
    lv_obj_set_size(box, 200, LV_SIZE_CONTENT);
    lv_obj_t* inner = bare(box);
    lv_obj_set_size(inner, lv_pct(50), 30);
    lv_obj_set_pos(inner, 0, 10);
    // The content width is 200 less 20 padding and 2 border on each side, which is 156, and half
    // of it is 78.
    EXPECT_EQ(lv_obj_get_width(inner), (200 - 44) / 2);
    // The content height reaches the child's bottom at 10 + 30, plus 44 for the padding and border
    // above and below.
    EXPECT_EQ(lv_obj_get_height(box), 10 + 30 + 44);

    lv_obj_t* label = lv_label_create(screen);
    lv_label_set_text(label, "one\ntwo");
    int32_t line = lv_font_get_line_height(&lv_font_montserrat_14);
    EXPECT_EQ(lv_obj_get_height(label), 2 * line);
    lv_point_t size;
    // With no letter or line spacing and no width limit, the label is exactly as wide as the
    // measured text.
    lv_text_get_size(&size, "one\ntwo", &lv_font_montserrat_14, 0, 0, LV_COORD_MAX, LV_TEXT_FLAG_NONE);
    EXPECT_EQ(lv_obj_get_width(label), size.x);
    EXPECT_GT(size.x, 10);
    lv_obj_set_style_text_font(label, &lv_font_montserrat_26, 0);
    // A larger font makes the same two lines taller than with the 14 px font.
    EXPECT_GT(lv_obj_get_height(label), 2 * line);
}

// A container of content size measures its children the same way on both axes: along a
// flex container's main axis they add up with the gaps, across it the largest counts; a grid
// is as large as its pixel tracks; a child placed by its alignment reaches to its offset plus
// its size when aligned to that axis's start, and counts only without an offset otherwise.
TEST_F(ToolkitLayoutTest, ContentSizesFollowTheLayoutOnBothAxes)
{
    struct Child {
        int32_t w, h;
        lv_align_t align;
        int32_t x, y;
        bool hidden;
    };
    struct Case {
        const char* name;
        lv_layout_t layout;
        lv_flex_flow_t flow;
        std::vector<Child> children;
        int32_t width, height; // with the padding of 5 on each side
    };
    // Only the pixel tracks count towards the content size: 60 + 40 across, with three gaps of 3
    // between the four columns, and 25 + 35 down, with one gap of 7.
    static const int32_t columns[] = {60, LV_GRID_FR(1), 40, LV_GRID_CONTENT, LV_GRID_TEMPLATE_LAST};
    static const int32_t rows[] = {25, 35, LV_GRID_TEMPLATE_LAST};
    // In "other alignments", along x the BOTTOM_LEFT child reaches 15 + 70 = 85 and beats the
    // centre's 40, RIGHT_MID's 30 and TOP_RIGHT's 20, whose offset is ignored. Along y the
    // TOP_RIGHT child reaches 40 + 30 = 70 and beats RIGHT_MID's 50; each total then adds 10 of
    // padding.
    const std::vector<Case> cases = {
        {"offsets from the start",
         LV_LAYOUT_NONE,
         LV_FLEX_FLOW_ROW,
         {{40, 20, LV_ALIGN_DEFAULT, 10, 5, false},
          {30, 50, LV_ALIGN_TOP_LEFT, 0, 0, false},
          {500, 500, LV_ALIGN_DEFAULT, 0, 0, true}},
         50 + 10,
         50 + 10},
        {"other alignments",
         LV_LAYOUT_NONE,
         LV_FLEX_FLOW_ROW,
         {{40, 20, LV_ALIGN_CENTER, 0, 0, false},
          {30, 50, LV_ALIGN_RIGHT_MID, -10, 0, false}, // counts only across
          {70, 10, LV_ALIGN_BOTTOM_LEFT, 15, -5, false}, // from the start along x only
          {20, 30, LV_ALIGN_TOP_RIGHT, -100, 40, false}}, // from the start along y only
         15 + 70 + 10,
         40 + 30 + 10},
        {"flex row",
         LV_LAYOUT_FLEX,
         LV_FLEX_FLOW_ROW,
         {{40, 20, LV_ALIGN_DEFAULT, 0, 0, false},
          {30, 50, LV_ALIGN_DEFAULT, 0, 0, false},
          {100, 100, LV_ALIGN_DEFAULT, 0, 0, true}},
         40 + 3 + 30 + 10,
         50 + 10},
        {"flex column",
         LV_LAYOUT_FLEX,
         LV_FLEX_FLOW_COLUMN,
         {{40, 20, LV_ALIGN_DEFAULT, 0, 0, false}, {30, 50, LV_ALIGN_DEFAULT, 0, 0, false}},
         40 + 10,
         20 + 7 + 50 + 10},
        {"grid",
         LV_LAYOUT_GRID,
         LV_FLEX_FLOW_ROW,
         {{300, 300, LV_ALIGN_DEFAULT, 0, 0, false}},
         60 + 40 + 3 * 3 + 10,
         25 + 35 + 7 + 10},
    };
    for (const Case& c : cases) {
        lv_obj_t* box = bare(screen);
        lv_obj_set_size(box, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
        lv_obj_set_style_pad_all(box, 5, 0);
        lv_obj_set_style_pad_column(box, 3, 0);
        lv_obj_set_style_pad_row(box, 7, 0);
        if (c.layout == LV_LAYOUT_FLEX) {
            // Setting a flex flow also switches the box to the flex layout; the cases without a
            // layout place their children by alignment alone.
            lv_obj_set_flex_flow(box, c.flow);
        }
        if (c.layout == LV_LAYOUT_GRID) {
            lv_obj_set_grid_dsc_array(box, columns, rows);
        }
        for (const Child& spec : c.children) {
            lv_obj_t* child = bare(box);
            lv_obj_set_size(child, spec.w, spec.h);
            // The alignment and its offset are stored on the child, and the box's content size
            // reads them from there.
            lv_obj_align(child, spec.align, spec.x, spec.y);
            if (spec.hidden) {
                lv_obj_add_flag(child, LV_OBJ_FLAG_HIDDEN);
            }
        }
        EXPECT_EQ(lv_obj_get_width(box), c.width) << c.name;
        EXPECT_EQ(lv_obj_get_height(box), c.height) << c.name;
        lv_obj_delete(box);
    }
}

TEST_F(ToolkitLayoutTest, AlignmentsInsideTheParentAndToAnotherObject)
{
    lv_obj_t* parent = bare(screen);
    // The bare parent has no padding, so child positions are measured from its corner.
    lv_obj_set_size(parent, 200, 100);
    lv_obj_set_pos(parent, 100, 50);
    struct Case {
        lv_align_t align;
        int32_t dx, dy, x, y;
    };
    // In the 200 x 100 parent, a 20 x 10 child centres at (200 - 20) / 2 = 90 and (100 - 10) / 2 =
    // 45. RIGHT_MID with -8 gives 200 - 20 - 8 = 172, BOTTOM_MID with -4 gives 100 - 10 - 4 = 86,
    // and TOP_RIGHT with -2 gives 178.
    for (const Case& c : {Case{LV_ALIGN_CENTER, 0, 0, 90, 45}, Case{LV_ALIGN_RIGHT_MID, -8, 0, 172, 45},
                          Case{LV_ALIGN_TOP_MID, 0, 4, 90, 4}, Case{LV_ALIGN_BOTTOM_MID, 0, -4, 90, 86},
                          Case{LV_ALIGN_TOP_RIGHT, -2, 2, 178, 2}, Case{LV_ALIGN_LEFT_MID, 0, 0, 0, 45}}) {
        lv_obj_t* o = bare(parent);
        lv_obj_set_size(o, 20, 10);
        lv_obj_align(o, c.align, c.dx, c.dy);
        EXPECT_EQ(lv_obj_get_x(o), c.x) << int(c.align);
        EXPECT_EQ(lv_obj_get_y(o), c.y) << int(c.align);
        lv_obj_delete(o);
    }
    lv_obj_t* base = bare(parent);
    lv_obj_set_size(base, 50, 50);
    lv_obj_set_pos(base, 10, 10);
    lv_obj_t* caption = bare(parent);
    lv_obj_set_size(caption, 30, 12);
    // Below the base and centred under it: x = 10 + (50 - 30) / 2 = 20, and y = the base's bottom
    // at 60, plus 4.
    lv_obj_align_to(caption, base, LV_ALIGN_OUT_BOTTOM_MID, 0, 4);
    EXPECT_EQ(lv_obj_get_x(caption), 10 + 10);
    EXPECT_EQ(lv_obj_get_y(caption), 10 + 50 + 4);
    // TOP_MID to the base with -30 puts the caption's top 30 px above the base's top, even though
    // that is outside the base.
    lv_obj_align_to(caption, base, LV_ALIGN_TOP_MID, 0, -30);
    EXPECT_EQ(coords(caption).y1, coords(base).y1 - 30);
}

namespace {

// Rebuilds the children on each size change: one 10 px dot every 20 px while it fits, so a width
// of 100 gives dots at 0, 20, …, 80 (five of them) and 200 gives ten, the last at 180.
void fillOnResize(lv_event_t* e)
{
    auto* obj = static_cast<lv_obj_t*>(lv_event_get_target(e));
    // The old dots go first, so repeated size changes do not pile dots up.
    lv_obj_clean(obj);
    int32_t w = lv_obj_get_width(obj);
    for (int32_t x = 0; x + 10 <= w; x += 20) {
        lv_obj_t* dot = lv_obj_create(obj);
        lv_obj_set_size(dot, 10, 10);
        lv_obj_set_pos(dot, x, 0);
    }
}

} // namespace

TEST_F(ToolkitLayoutTest, SizeChangedHandlersMayRebuildChildren)
{
    lv_obj_t* strip = bare(screen);
    lv_obj_set_size(strip, 100, 10);
    lv_obj_add_event_cb(strip, fillOnResize, LV_EVENT_SIZE_CHANGED, nullptr);
    // The first layout sends SIZE_CHANGED, which builds the first five dots.
    lv_obj_update_layout(strip);
    EXPECT_EQ(lv_obj_get_child_count(strip), 5u);
    lv_obj_set_width(strip, 200);
    // The refresh lays the strip out at its new width, and the handler rebuilds the dots during
    // that pass.
    lv_test_refresh(display);
    EXPECT_EQ(lv_obj_get_child_count(strip), 10u);
    lv_obj_t* last = lv_obj_get_child(strip, -1);
    EXPECT_EQ(lv_obj_get_x(last), 180);
}

TEST_F(ToolkitLayoutTest, ChildOrderMoves)
{
    lv_obj_t* a = lv_obj_create(screen);
    lv_obj_t* b = lv_obj_create(screen);
    lv_obj_t* c = lv_obj_create(screen);
    lv_obj_move_foreground(a);
    EXPECT_EQ(lv_obj_get_child(screen, -1), a);
    // After move_foreground the order is b, c, a; moving c to index 0 gives c, b, a, so b stays at
    // index 1.
    lv_obj_move_to_index(c, 0);
    EXPECT_EQ(lv_obj_get_index(c), 0);
    EXPECT_EQ(lv_obj_get_index(b), 1);
    // An index past the last child gives nullptr.
    EXPECT_EQ(lv_obj_get_child(screen, 5), nullptr);
}

TEST_F(ToolkitLayoutTest, ArcAlignsAnObjectOnItsLineAtTheIndicatorAngle)
{
    lv_obj_t* parent = bare(screen);
    lv_obj_set_size(parent, 200, 200);
    lv_obj_t* guide = lv_arc_create(parent);
    lv_obj_set_size(guide, 76, 76);
    lv_obj_set_pos(guide, 50, 50);
    // A full-circle background, rotated by 270 so that angle 0 points up, as the first case
    // expects.
    lv_arc_set_bg_angles(guide, 0, 360);
    lv_arc_set_rotation(guide, 270);
    lv_obj_set_style_arc_width(guide, 2, LV_PART_INDICATOR);
    lv_obj_t* dot = bare(parent);
    lv_obj_set_size(dot, 14, 14);
    struct Case {
        int32_t angle, x, y;
    };
    // Radius 38 - 2 / 2 + 5 = 42 around the centre (88, 88); fixed-point sines round 42 down to 41
    // on the positive side, as LVGL does.
    for (Case c : {Case{0, 81, 81 - 42}, Case{90, 81 + 41, 81}, Case{180, 81, 81 + 41}, Case{270, 81 - 42, 81}}) {
        lv_arc_set_angles(guide, c.angle, c.angle);
        // The dot's centre is put on the circle of the existing radius, so its top-left is that
        // point less half its 14 px size: 88 - 7 = 81.
        lv_arc_align_obj_to_angle(guide, dot, 5);
        EXPECT_EQ(lv_obj_get_x(dot), c.x) << c.angle;
        EXPECT_EQ(lv_obj_get_y(dot), c.y) << c.angle;
    }
}

namespace {

// What a change lays out again: the object it touches, and its parent only
// where the parent places by its children (flex, grid, content size).
TEST_F(ToolkitLayoutTest, AChangeLaysOutOnlyWhatItCanMove)
{
    lv_obj_t* panel = bare(screen);
    lv_obj_set_size(panel, 400, 300);
    static lv_point_precise_t points[2] = {{10, 10}, {60, 40}};
    lv_obj_t* line = lv_line_create(panel);
    lv_line_set_points(line, points, 2);
    static lv_point_precise_t handPoints[2] = {{50, 50}, {90, 50}};
    lv_obj_t* hand = lv_line_create(panel);
    // The line has an explicit size, so later point changes do not resize it.
    lv_obj_set_size(hand, 100, 100);
    lv_line_set_points(hand, handPoints, 2);
    lv_obj_t* label = lv_label_create(panel);
    lv_label_set_text(label, "BPM 120");
    lv_obj_t* box = bare(panel);
    lv_obj_set_size(box, 50, 50);
    for (int i = 0; i < 3; ++i) {
        bare(box);
    }
    lv_obj_t* row = bare(screen);
    lv_obj_set_pos(row, 0, 320);
    lv_obj_set_size(row, 400, 40);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_t* first = lv_label_create(row);
    lv_label_set_text(first, "a");
    lv_obj_t* second = lv_label_create(row);
    lv_label_set_text(second, "b");
    // Everything is laid out and drawn before the counter is read, so each case counts only its
    // own change.
    lv_test_refresh(display);

    struct Case {
        const char* change;
        std::function<void()> apply;
        // laidOut is the number of objects the refresh after the change is expected to lay out
        // again.
        uint32_t laidOut;
    };
    static lv_point_precise_t moved[2] = {{10, 10}, {90, 20}};
    static lv_point_precise_t turned[2] = {{90, 10}, {10, 20}};
    // The cases run in order on the same objects: "turned" keeps the x span 10 to 90 and the y
    // span 10 to 20 that "moved" set, so the line's size does not change. Moving the box moves it
    // and its three children, which makes 4. The flex row lays out itself and both labels, which
    // makes 3.
    const Case cases[] = {
        {"a line's points",
         [&] {
             lv_line_set_points(line, moved, 2);
         },
         1},
        {"a line's points within the same size",
         [&] {
             lv_line_set_points(line, turned, 2);
         },
         0},
        {"the points of a line of a fixed size",
         [&] {
             handPoints[1] = {50, 95};
             lv_line_set_points(hand, handPoints, 2);
         },
         0},
        {"a label's text",
         [&] {
             lv_label_set_text(label, "BPM 140");
         },
         1},
        {"an object's position, with its children",
         [&] {
             lv_obj_set_pos(box, 100, 100);
         },
         4},
        {"a flex child's text moves its siblings",
         [&] {
             lv_label_set_text(first, "longer");
         },
         3},
        {"nothing", [] {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // The counter only grows, so the difference is the work done by this case's refresh.
        const uint32_t before = lv_test_objects_laid_out();
        c.apply();
        lv_test_refresh(display);
        EXPECT_EQ(lv_test_objects_laid_out() - before, c.laidOut);
    }
    EXPECT_EQ(coords(box).x1, 100);
    EXPECT_EQ(coords(second).x1, coords(first).x2 + 1);
    // The widest point, x 90, plus the line's stroke width.
    EXPECT_EQ(lv_obj_get_width(line), 90 + lv_obj_get_style_line_width(line, LV_PART_MAIN));
    EXPECT_EQ(lv_obj_get_height(hand), 100);
}

// The refresh timer sleeps while nothing waits to be drawn, so an idle loop
// can sleep until the next change.
TEST_F(ToolkitLayoutTest, TheRefreshTimerSleepsUntilSomethingChanges)
{
    lv_obj_t* box = bare(screen);
    lv_obj_set_size(box, 40, 40);
    // After 200 ms the first frame has been drawn and nothing waits to be drawn.
    lv_test_wait(200);
    EXPECT_EQ(lv_timer_handler(), LV_NO_TIMER_READY);
    const uint32_t frames = lv_test_display_frames_drawn(display);
    // A style change invalidates the box and wakes the refresh timer.
    lv_obj_set_style_bg_color(box, lv_color_hex(0x123456), 0);
    EXPECT_LE(lv_timer_handler(), 33U) << "the next frame is due";
    lv_test_wait(33);
    EXPECT_EQ(lv_test_display_frames_drawn(display), frames + 1);
    // (20, 20) is inside the 40 x 40 box at the screen's corner, so it shows the new colour.
    EXPECT_EQ(lv_test_display_get_pixel(display, 20, 20), 0x123456U);
}

} // namespace

// The layout pass goes down only where something waits; a change deep in one
// branch, after another branch or the same one was laid out, still finds its
// object, and so does one made before the object moved to another parent.
TEST_F(ToolkitLayoutTest, AChangeDeepInTheTreeIsLaidOutWhereverItWaits)
{
    // Nests depth bare 100 x 100 objects, each at 0, 0 in the one before, and returns the
    // innermost.
    auto chain = [](lv_obj_t* root, int depth) {
        lv_obj_t* o = root;
        for (int i = 0; i < depth; ++i) {
            o = bare(o);
            lv_obj_set_size(o, 100, 100);
        }
        return o;
    };
    lv_obj_t* left = bare(screen);
    lv_obj_set_size(left, 300, 300);
    lv_obj_t* right = bare(screen);
    lv_obj_set_size(right, 300, 300);
    lv_obj_set_pos(right, 400, 0);
    lv_obj_t* leftLeaf = chain(left, 4);
    lv_obj_t* rightLeaf = chain(right, 4);
    lv_test_refresh(display);

    struct Case {
        const char* change;
        std::function<void()> apply;
        lv_obj_t* object;
        lv_area_t expected;
    };
    // Each case starts from the positions the previous case left. The leaf keeps (1, 2) from the
    // third case, which is why, after it moves into the right branch at x 400, it spans 401 to 420
    // and 2 to 31 at its new size of 20 x 30.
    const Case cases[] = {
        {"one branch",
         [&] {
             lv_obj_set_pos(leftLeaf, 5, 6);
         },
         leftLeaf,
         {5, 6, 104, 105}},
        {"both branches in one pass",
         [&] {
             lv_obj_set_pos(leftLeaf, 7, 0);
             lv_obj_set_pos(rightLeaf, 0, 8);
         },
         rightLeaf,
         {400, 8, 499, 107}},
        {"a branch laid out whole, then a leaf in it",
         [&] {
             // Laying out the whole left branch first makes sure that a later change to a leaf in
             // it is still found.
             lv_obj_set_pos(left, 10, 0);
             lv_test_refresh(display);
             lv_obj_set_pos(leftLeaf, 1, 2);
         },
         leftLeaf,
         {11, 2, 110, 101}},
        {"a leaf changed, then moved to the other branch",
         [&] {
             lv_obj_set_size(leftLeaf, 20, 30);
             lv_obj_set_parent(leftLeaf, lv_obj_get_parent(rightLeaf));
         },
         leftLeaf,
         {401, 2, 420, 31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply();
        lv_test_refresh(display);
        const lv_area_t a = coords(c.object);
        EXPECT_EQ(a.x1, c.expected.x1);
        EXPECT_EQ(a.y1, c.expected.y1);
        EXPECT_EQ(a.x2, c.expected.x2);
        EXPECT_EQ(a.y2, c.expected.y2);
    }
}
