#include "Flex.hpp"

#include "Layout.hpp"

#include <algorithm>
#include <vector>

namespace Toolkit {

namespace {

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
    return (mainProp(obj, LV_STYLE_FLEX_FLOW) & LV_FLEX_COLUMN) == 0;
}

void flexArrange(lv_obj_t* obj, int32_t cx, int32_t cy, int32_t cw, int32_t ch)
{
    int32_t flow = mainProp(obj, LV_STYLE_FLEX_FLOW);
    bool row = (flow & LV_FLEX_COLUMN) == 0;
    bool reverse = (flow & LV_FLEX_REVERSE) != 0;
    int32_t gap = row ? mainProp(obj, LV_STYLE_PAD_COLUMN) : mainProp(obj, LV_STYLE_PAD_ROW);
    int32_t mainSize = row ? cw : ch;
    int32_t crossSize = row ? ch : cw;

    struct Item {
        lv_obj_t* obj;
        int32_t grow;
        int32_t main;
        bool fixed;
    };
    std::vector<Item> items;
    for (lv_obj_t* c : obj->children) {
        if (!inLayoutFlow(c)) {
            continue;
        }
        items.push_back(Item{c, mainProp(c, LV_STYLE_FLEX_GROW), 0, true});
    }
    if (items.empty()) {
        return;
    }
    if (reverse) {
        std::reverse(items.begin(), items.end());
    }

    int32_t used = gap * static_cast<int32_t>(items.size() - 1);
    int32_t growSum = 0;
    for (Item& it : items) {
        if (it.grow > 0) {
            it.fixed = false;
            growSum += it.grow;
        } else {
            it.main = row ? measureWidth(it.obj, cw) : measureHeight(it.obj, ch, measureWidth(it.obj, cw));
            used += it.main;
        }
    }
    // Share the free space among the growing items; an item held by its minimum or maximum
    // takes that size and the rest is shared again among the others.
    int32_t free = mainSize - used;
    bool again = growSum > 0;
    while (again) {
        again = false;
        for (Item& it : items) {
            if (it.fixed) {
                continue;
            }
            int32_t share = growSum > 0 ? static_cast<int32_t>(int64_t(std::max(free, 0)) * it.grow / growSum) : 0;
            int32_t clamped = clampSize(it.obj, share, mainSize, row);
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
    int32_t total = gap * static_cast<int32_t>(items.size() - 1);
    for (const Item& it : items) {
        total += it.main;
    }
    int32_t start;
    int32_t gapExtra;
    placeMain(static_cast<lv_flex_align_t>(mainProp(obj, LV_STYLE_FLEX_MAIN_PLACE)), mainSize - total,
              static_cast<int32_t>(items.size()), start, gapExtra);
    auto crossPlace = static_cast<lv_flex_align_t>(mainProp(obj, LV_STYLE_FLEX_CROSS_PLACE));
    int32_t pos = start;
    for (const Item& it : items) {
        int32_t w;
        int32_t h;
        if (row) {
            w = it.main;
            h = measureHeight(it.obj, ch, w);
        } else {
            w = measureWidth(it.obj, cw);
            h = it.main;
        }
        int32_t cross = crossOffset(crossPlace, crossSize - (row ? h : w));
        if (row) {
            arrange(it.obj, cx + pos, cy + cross, w, h);
        } else {
            arrange(it.obj, cx + cross, cy + pos, w, h);
        }
        pos += it.main + gap + gapExtra;
    }
}

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow)
{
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
    if (obj && obj->parent) {
        markLayoutDirty(obj->parent);
    }
}

} // extern "C"
