/*
 * Lays out a flex container's children in a single line along a row or column. flexArrange
 * collects the in-flow children, reversed when the flow says so, then measures the ones that do
 * not grow at their own size. The free space left on the main axis is shared among the growers by
 * their grow weights, repeating whenever a minimum or maximum holds one back. Items are then
 * placed one after another with the main place deciding the start offset and extra gap, and the
 * cross place deciding each item's offset across. The C setters write the flex style properties.
 */
#include "Flex.hpp"

#include "Layout.hpp"

#include <algorithm>
#include <vector>

namespace Toolkit {

namespace {

// Example with 60 px extra and 3 items: END starts at 60, CENTER at 30, SPACE_EVENLY adds 15 per
// gap and starts at 15, SPACE_AROUND adds 20 and starts at 10, SPACE_BETWEEN adds 30 and starts at
// 0. Negative extra still shifts END and CENTER but gives the spacing modes nothing.
void placeMain(lv_flex_align_t place, int32_t extra, int32_t n, int32_t& start, int32_t& gapExtra)
{
    start = 0;
    gapExtra = 0;
    if (n == 0) {
        return;
    }
    switch (place) {
    case LV_FLEX_ALIGN_END:
        start = extra;
        break;
    case LV_FLEX_ALIGN_CENTER:
        start = extra / 2;
        break;
    case LV_FLEX_ALIGN_SPACE_EVENLY:
        if (extra > 0) {
            gapExtra = extra / (n + 1), start = gapExtra;
        }
        break;
    case LV_FLEX_ALIGN_SPACE_AROUND:
        if (extra > 0) {
            gapExtra = extra / n, start = gapExtra / 2;
        }
        break;
    case LV_FLEX_ALIGN_SPACE_BETWEEN:
        if (extra > 0 && n > 1) {
            gapExtra = extra / (n - 1);
        }
        break;
    default:
        break;
    }
}

// Free space may be negative, which moves END and CENTER items before the start.
int32_t crossOffset(lv_flex_align_t place, int32_t free)
{
    switch (place) {
    case LV_FLEX_ALIGN_END:
        return free;
    case LV_FLEX_ALIGN_CENTER:
        return free / 2;
    default:
        return 0;
    }
}

} // namespace

bool isFlex(const lv_obj_t* obj)
{
    return mainProp(obj, LV_STYLE_LAYOUT) == LV_LAYOUT_FLEX;
}

bool flexIsRow(const lv_obj_t* obj)
{
    // A row unless the COLUMN bit is set; the REVERSE bit does not change the axis.
    return (mainProp(obj, LV_STYLE_FLEX_FLOW) & LV_FLEX_COLUMN) == 0;
}

namespace {

// main is the item's size along the main axis; fixed marks an item whose size is settled and no
// longer shares free space.
struct FlexItem {
    lv_obj_t* obj;
    int32_t grow;
    int32_t main;
    bool fixed;
};

// The line being laid out: the content box and the direction along it.
struct FlexLine {
    int32_t cx, cy, cw, ch;
    bool row;
    int32_t gap;
    int32_t mainSize() const { return row ? cw : ch; }
    int32_t crossSize() const { return row ? ch : cw; }
};

std::vector<FlexItem> flexItems(const lv_obj_t* obj, bool reverse)
{
    std::vector<FlexItem> items;
    for (lv_obj_t* c : obj->children) {
        if (inLayoutFlow(c)) {
            // Each item starts fixed; measureFixedItems unmarks the ones with a grow weight.
            items.push_back(FlexItem{c, mainProp(c, LV_STYLE_FLEX_GROW), 0, true});
        }
    }
    if (reverse) {
        std::reverse(items.begin(), items.end());
    }
    return items;
}

int32_t gapsOf(const FlexLine& line, const std::vector<FlexItem>& items)
{
    // flexArrange returns before this when there are no items, so there is always at least one and
    // n items have n - 1 gaps.
    return line.gap * static_cast<int32_t>(items.size() - 1);
}

// Measures the items that do not grow; returns the free space left beside them and the gaps.
int32_t measureFixedItems(const FlexLine& line, std::vector<FlexItem>& items, int32_t& growSum)
{
    int32_t used = gapsOf(line, items);
    growSum = 0;
    for (FlexItem& it : items) {
        if (it.grow > 0) {
            it.fixed = false;
            growSum += it.grow;
        } else {
            // In a column the height is measured at the width the item would take, so wrapping
            // text gets its real height.
            it.main = line.row ? measureWidth(it.obj, line.cw)
                               : measureHeight(it.obj, line.ch, measureWidth(it.obj, line.cw));
            used += it.main;
        }
    }
    return line.mainSize() - used;
}

// Shares the free space among the growing items; an item held by its minimum or maximum
// takes that size and the rest is shared again among the others.
void shareFreeSpace(const FlexLine& line, std::vector<FlexItem>& items, int32_t free, int32_t growSum)
{
    // Example: 300 px free, grows 1 and 2 give 100 and 200. If the second's maximum is 150 it is
    // fixed at 150, leaving 150 for grow 1, and the pass restarts so the first gets all 150. Each
    // restart fixes one more item, so the loop ends. The product uses 64 bits so free times grow
    // cannot overflow, and negative free shares nothing.
    bool again = growSum > 0;
    while (again) {
        again = false;
        for (FlexItem& it : items) {
            if (it.fixed) {
                continue;
            }
            int32_t share = growSum > 0 ? static_cast<int32_t>(int64_t(std::max(free, 0)) * it.grow / growSum) : 0;
            int32_t clamped = clampSize(it.obj, share, line.mainSize(), line.row);
            if (clamped != share) {
                it.main = clamped;
                it.fixed = true;
                free -= clamped;
                growSum -= it.grow;
                again = true;
                break;
            }
            it.main = share;
        }
    }
}

void placeItem(const FlexLine& line, const FlexItem& it, int32_t pos, lv_flex_align_t crossPlace)
{
    // The cross size is the item's own measured size, not stretched to the line.
    int32_t w = line.row ? it.main : measureWidth(it.obj, line.cw);
    int32_t h = line.row ? measureHeight(it.obj, line.ch, w) : it.main;
    int32_t cross = crossOffset(crossPlace, line.crossSize() - (line.row ? h : w));
    if (line.row) {
        arrange(it.obj, line.cx + pos, line.cy + cross, w, h);
    } else {
        arrange(it.obj, line.cx + cross, line.cy + pos, w, h);
    }
}

void placeItems(const lv_obj_t* obj, const FlexLine& line, const std::vector<FlexItem>& items)
{
    int32_t total = gapsOf(line, items);
    for (const FlexItem& it : items) {
        total += it.main;
    }
    int32_t start;
    int32_t gapExtra;
    placeMain(static_cast<lv_flex_align_t>(mainProp(obj, LV_STYLE_FLEX_MAIN_PLACE)), line.mainSize() - total,
              static_cast<int32_t>(items.size()), start, gapExtra);
    auto crossPlace = static_cast<lv_flex_align_t>(mainProp(obj, LV_STYLE_FLEX_CROSS_PLACE));
    int32_t pos = start;
    for (const FlexItem& it : items) {
        placeItem(line, it, pos, crossPlace);
        // Each step moves by the item's size, the style gap and any extra gap from the main place.
        pos += it.main + line.gap + gapExtra;
    }
}

} // namespace

void flexArrange(lv_obj_t* obj, int32_t cx, int32_t cy, int32_t cw, int32_t ch)
{
    int32_t flow = mainProp(obj, LV_STYLE_FLEX_FLOW);
    bool row = (flow & LV_FLEX_COLUMN) == 0;
    // Rows use the column padding between items and columns use the row padding.
    FlexLine line{cx, cy, cw, ch, row, row ? mainProp(obj, LV_STYLE_PAD_COLUMN) : mainProp(obj, LV_STYLE_PAD_ROW)};
    std::vector<FlexItem> items = flexItems(obj, (flow & LV_FLEX_REVERSE) != 0);
    if (items.empty()) {
        return;
    }
    int32_t growSum;
    int32_t free = measureFixedItems(line, items, growSum);
    shareFreeSpace(line, items, free, growSum);
    placeItems(obj, line, items);
}

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow)
{
    // Setting a flow also turns the flex layout on.
    lv_obj_set_style_flex_flow(obj, flow, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, 0);
}

void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_cross_place)
{
    lv_obj_set_style_flex_main_place(obj, main_place, 0);
    lv_obj_set_style_flex_cross_place(obj, cross_place, 0);
    lv_obj_set_style_flex_track_place(obj, track_cross_place, 0);
}

void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow)
{
    lv_obj_set_style_flex_grow(obj, grow, 0);
    // The parent's layout is marked dirty because the grow weight changes how the parent shares
    // its space.
    if (obj && obj->parent) {
        markLayoutDirty(obj->parent);
    }
}

} // extern "C"
