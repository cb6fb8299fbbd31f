// Sizes, positions and the flex and grid layouts.
//
// A dirty screen is laid out as a whole, from the top: each object is given its
// box by its parent (flex, grid or its own alignment and offsets, relative to the
// parent's content box), then places its children. Sizes in percent refer to the
// parent's content box; content sizes are measured from the children bottom-up.
// After a pass, every object whose size changed gets LV_EVENT_SIZE_CHANGED; its
// handlers may change the tree, which is then laid out again.

#include "Internal.hpp"

#include <algorithm>
#include <climits>

namespace Toolkit {

namespace {

bool running = false;

int32_t prop(const lv_obj_t* obj, lv_style_prop_t p)
{
    return styleNum(obj, LV_PART_MAIN, p);
}

int32_t resolve(int32_t v, int32_t base)
{
    return LV_COORD_IS_PCT(v) ? lv_pct_to_px(v, base) : v;
}

bool inLayoutFlow(const lv_obj_t* child)
{
    return (child->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING)) == 0;
}

int32_t clampSize(const lv_obj_t* obj, int32_t size, int32_t base, bool horizontal)
{
    int32_t mn = resolve(prop(obj, horizontal ? LV_STYLE_MIN_WIDTH : LV_STYLE_MIN_HEIGHT), base);
    int32_t mx = resolve(prop(obj, horizontal ? LV_STYLE_MAX_WIDTH : LV_STYLE_MAX_HEIGHT), base);
    if (mn == LV_SIZE_CONTENT) mn = 0;
    if (mx == LV_SIZE_CONTENT) mx = LV_COORD_MAX;
    size = std::min(size, mx);
    size = std::max(size, mn); // the minimum wins over the maximum
    return std::max(size, 0);
}

int32_t measureWidth(const lv_obj_t* obj, int32_t parentContentW);
int32_t measureHeight(const lv_obj_t* obj, int32_t parentContentH, int32_t width);

bool isFlex(const lv_obj_t* obj)
{
    return prop(obj, LV_STYLE_LAYOUT) == LV_LAYOUT_FLEX;
}

bool isGrid(const lv_obj_t* obj)
{
    return prop(obj, LV_STYLE_LAYOUT) == LV_LAYOUT_GRID;
}

bool flexIsRow(const lv_obj_t* obj)
{
    return (prop(obj, LV_STYLE_FLEX_FLOW) & LV_FLEX_COLUMN) == 0;
}

// Width of the content box that the object's children see, when its own width is `width`.
int32_t innerWidth(const lv_obj_t* obj, int32_t width)
{
    return std::max(0, width - spaceLeft(obj) - spaceRight(obj));
}

int32_t innerHeight(const lv_obj_t* obj, int32_t height)
{
    return std::max(0, height - spaceTop(obj) - spaceBottom(obj));
}

int32_t gridTracksTotal(const int32_t* dsc, int32_t gap)
{
    if (!dsc) return 0;
    int32_t total = 0, n = 0;
    for (; dsc[n] != LV_GRID_TEMPLATE_LAST; ++n)
        if (dsc[n] < LV_GRID_CONTENT) total += dsc[n];
    return total + (n > 1 ? gap * (n - 1) : 0);
}

int32_t contentWidth(const lv_obj_t* obj)
{
    int32_t res = INT32_MIN;
    if (isFlex(obj)) {
        bool row = flexIsRow(obj);
        int32_t gap = prop(obj, LV_STYLE_PAD_COLUMN), sum = 0, n = 0;
        for (const lv_obj_t* c : obj->children) {
            if (!inLayoutFlow(c)) continue;
            int32_t w = measureWidth(c, 0);
            if (row) sum += w;
            else res = std::max(res, w);
            ++n;
        }
        if (row && n > 0) res = sum + gap * (n - 1);
    } else if (isGrid(obj)) {
        res = gridTracksTotal(static_cast<const int32_t*>(styleGet(obj, LV_PART_MAIN, LV_STYLE_GRID_COLUMN_DSC_ARRAY).ptr),
                              prop(obj, LV_STYLE_PAD_COLUMN));
    } else {
        for (const lv_obj_t* c : obj->children) {
            if (c->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
            int32_t w = measureWidth(c, 0);
            int32_t x = resolve(prop(c, LV_STYLE_X), 0);
            switch (prop(c, LV_STYLE_ALIGN)) {
            case LV_ALIGN_DEFAULT:
            case LV_ALIGN_TOP_LEFT:
            case LV_ALIGN_LEFT_MID:
            case LV_ALIGN_BOTTOM_LEFT:
                res = std::max(res, x + w);
                break;
            default:
                if (x == 0) res = std::max(res, w);
                break;
            }
        }
    }
    int32_t self = obj->cls->selfSize ? obj->cls->selfSize(const_cast<lv_obj_t*>(obj), -1).x : 0;
    return std::max(res, self) + spaceLeft(obj) + spaceRight(obj);
}

int32_t contentHeight(const lv_obj_t* obj, int32_t width)
{
    int32_t res = INT32_MIN;
    int32_t innerW = innerWidth(obj, width);
    if (isFlex(obj)) {
        bool row = flexIsRow(obj);
        int32_t gap = prop(obj, LV_STYLE_PAD_ROW), sum = 0, n = 0;
        for (const lv_obj_t* c : obj->children) {
            if (!inLayoutFlow(c)) continue;
            int32_t h = measureHeight(c, 0, measureWidth(c, innerW));
            if (row) res = std::max(res, h);
            else sum += h;
            ++n;
        }
        if (!row && n > 0) res = sum + gap * (n - 1);
    } else if (isGrid(obj)) {
        res = gridTracksTotal(static_cast<const int32_t*>(styleGet(obj, LV_PART_MAIN, LV_STYLE_GRID_ROW_DSC_ARRAY).ptr),
                              prop(obj, LV_STYLE_PAD_ROW));
    } else {
        for (const lv_obj_t* c : obj->children) {
            if (c->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
            int32_t h = measureHeight(c, 0, measureWidth(c, innerW));
            int32_t y = resolve(prop(c, LV_STYLE_Y), 0);
            switch (prop(c, LV_STYLE_ALIGN)) {
            case LV_ALIGN_DEFAULT:
            case LV_ALIGN_TOP_LEFT:
            case LV_ALIGN_TOP_MID:
            case LV_ALIGN_TOP_RIGHT:
                res = std::max(res, y + h);
                break;
            default:
                if (y == 0) res = std::max(res, h);
                break;
            }
        }
    }
    bool contentW = prop(obj, LV_STYLE_WIDTH) == LV_SIZE_CONTENT;
    int32_t self = obj->cls->selfSize ? obj->cls->selfSize(const_cast<lv_obj_t*>(obj), contentW ? -1 : innerW).y : 0;
    return std::max(res, self) + spaceTop(obj) + spaceBottom(obj);
}

int32_t measureWidth(const lv_obj_t* obj, int32_t parentContentW)
{
    int32_t v = prop(obj, LV_STYLE_WIDTH);
    int32_t w = v == LV_SIZE_CONTENT ? contentWidth(obj) : resolve(v, parentContentW);
    return clampSize(obj, w, parentContentW, true);
}

int32_t measureHeight(const lv_obj_t* obj, int32_t parentContentH, int32_t width)
{
    int32_t v = prop(obj, LV_STYLE_HEIGHT);
    int32_t h = v == LV_SIZE_CONTENT ? contentHeight(obj, width) : resolve(v, parentContentH);
    return clampSize(obj, h, parentContentH, false);
}

void arrange(lv_obj_t* obj, int32_t x, int32_t y, int32_t w, int32_t h);

void placeByAlign(lv_obj_t* c, int32_t cx, int32_t cy, int32_t cw, int32_t ch)
{
    int32_t w = measureWidth(c, cw);
    int32_t h = measureHeight(c, ch, w);
    int32_t x = resolve(prop(c, LV_STYLE_X), cw);
    int32_t y = resolve(prop(c, LV_STYLE_Y), ch);
    switch (prop(c, LV_STYLE_ALIGN)) {
    case LV_ALIGN_TOP_MID: x += (cw - w) / 2; break;
    case LV_ALIGN_TOP_RIGHT: x += cw - w; break;
    case LV_ALIGN_BOTTOM_LEFT: y += ch - h; break;
    case LV_ALIGN_BOTTOM_MID: x += (cw - w) / 2; y += ch - h; break;
    case LV_ALIGN_BOTTOM_RIGHT: x += cw - w; y += ch - h; break;
    case LV_ALIGN_LEFT_MID: y += (ch - h) / 2; break;
    case LV_ALIGN_RIGHT_MID: x += cw - w; y += (ch - h) / 2; break;
    case LV_ALIGN_CENTER: x += (cw - w) / 2; y += (ch - h) / 2; break;
    default: break;
    }
    arrange(c, cx + x, cy + y, w, h);
}

void placeMain(lv_flex_align_t place, int32_t extra, int32_t n, int32_t& start, int32_t& gapExtra)
{
    start = 0;
    gapExtra = 0;
    if (n == 0) return;
    switch (place) {
    case LV_FLEX_ALIGN_END: start = extra; break;
    case LV_FLEX_ALIGN_CENTER: start = extra / 2; break;
    case LV_FLEX_ALIGN_SPACE_EVENLY:
        if (extra > 0) gapExtra = extra / (n + 1), start = gapExtra;
        break;
    case LV_FLEX_ALIGN_SPACE_AROUND:
        if (extra > 0) gapExtra = extra / n, start = gapExtra / 2;
        break;
    case LV_FLEX_ALIGN_SPACE_BETWEEN:
        if (extra > 0 && n > 1) gapExtra = extra / (n - 1);
        break;
    default: break;
    }
}

int32_t crossOffset(lv_flex_align_t place, int32_t free)
{
    switch (place) {
    case LV_FLEX_ALIGN_END: return free;
    case LV_FLEX_ALIGN_CENTER: return free / 2;
    default: return 0;
    }
}

void flexArrange(lv_obj_t* obj, int32_t cx, int32_t cy, int32_t cw, int32_t ch)
{
    int32_t flow = prop(obj, LV_STYLE_FLEX_FLOW);
    bool row = (flow & LV_FLEX_COLUMN) == 0;
    bool reverse = (flow & LV_FLEX_REVERSE) != 0;
    int32_t gap = row ? prop(obj, LV_STYLE_PAD_COLUMN) : prop(obj, LV_STYLE_PAD_ROW);
    int32_t mainSize = row ? cw : ch, crossSize = row ? ch : cw;

    struct Item {
        lv_obj_t* obj;
        int32_t grow;
        int32_t main;
        bool fixed;
    };
    std::vector<Item> items;
    for (lv_obj_t* c : obj->children) {
        if (!inLayoutFlow(c)) continue;
        items.push_back(Item{c, prop(c, LV_STYLE_FLEX_GROW), 0, true});
    }
    if (items.empty()) return;
    if (reverse) std::reverse(items.begin(), items.end());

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
            if (it.fixed) continue;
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
    for (const Item& it : items) total += it.main;
    int32_t start, gapExtra;
    placeMain(static_cast<lv_flex_align_t>(prop(obj, LV_STYLE_FLEX_MAIN_PLACE)), mainSize - total,
              static_cast<int32_t>(items.size()), start, gapExtra);
    auto crossPlace = static_cast<lv_flex_align_t>(prop(obj, LV_STYLE_FLEX_CROSS_PLACE));
    int32_t pos = start;
    for (const Item& it : items) {
        int32_t w, h;
        if (row) {
            w = it.main;
            h = measureHeight(it.obj, ch, w);
        } else {
            w = measureWidth(it.obj, cw);
            h = it.main;
        }
        int32_t cross = crossOffset(crossPlace, crossSize - (row ? h : w));
        if (row) arrange(it.obj, cx + pos, cy + cross, w, h);
        else arrange(it.obj, cx + cross, cy + pos, w, h);
        pos += it.main + gap + gapExtra;
    }
}

std::vector<int32_t> gridTracks(const lv_obj_t* obj, const int32_t* dsc, int32_t available, int32_t gap, bool columns)
{
    std::vector<int32_t> sizes;
    if (!dsc) return sizes;
    int32_t n = 0;
    while (dsc[n] != LV_GRID_TEMPLATE_LAST) ++n;
    sizes.assign(n, 0);
    int32_t fixed = gap * std::max(0, n - 1), frTotal = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t d = dsc[i];
        if (d == LV_GRID_CONTENT) {
            for (const lv_obj_t* c : obj->children) {
                if (!inLayoutFlow(c)) continue;
                int32_t pos = prop(c, columns ? LV_STYLE_GRID_CELL_COLUMN_POS : LV_STYLE_GRID_CELL_ROW_POS);
                int32_t span = prop(c, columns ? LV_STYLE_GRID_CELL_COLUMN_SPAN : LV_STYLE_GRID_CELL_ROW_SPAN);
                if (pos != i || span != 1) continue;
                int32_t cw = measureWidth(c, 0);
                sizes[i] = std::max(sizes[i], columns ? cw : measureHeight(c, 0, cw));
            }
            fixed += sizes[i];
        } else if (d > LV_GRID_CONTENT) {
            frTotal += d - (LV_COORD_MAX - 100);
        } else {
            sizes[i] = d;
            fixed += d;
        }
    }
    int32_t free = std::max(0, available - fixed);
    for (int32_t i = 0; i < n; ++i)
        if (dsc[i] > LV_GRID_CONTENT && frTotal > 0)
            sizes[i] = static_cast<int32_t>(int64_t(free) * (dsc[i] - (LV_COORD_MAX - 100)) / frTotal);
    return sizes;
}

void cellPlace(lv_grid_align_t align, int32_t cell, int32_t own, int32_t& offset, int32_t& size)
{
    switch (align) {
    case LV_GRID_ALIGN_STRETCH: offset = 0; size = cell; break;
    case LV_GRID_ALIGN_CENTER: offset = (cell - own) / 2; size = own; break;
    case LV_GRID_ALIGN_END: offset = cell - own; size = own; break;
    default: offset = 0; size = own; break;
    }
}

void gridArrange(lv_obj_t* obj, int32_t cx, int32_t cy, int32_t cw, int32_t ch)
{
    int32_t colGap = prop(obj, LV_STYLE_PAD_COLUMN), rowGap = prop(obj, LV_STYLE_PAD_ROW);
    auto cols = gridTracks(obj, static_cast<const int32_t*>(styleGet(obj, LV_PART_MAIN, LV_STYLE_GRID_COLUMN_DSC_ARRAY).ptr),
                           cw, colGap, true);
    auto rows = gridTracks(obj, static_cast<const int32_t*>(styleGet(obj, LV_PART_MAIN, LV_STYLE_GRID_ROW_DSC_ARRAY).ptr),
                           ch, rowGap, false);
    if (cols.empty() || rows.empty()) return;
    auto start = [](const std::vector<int32_t>& tracks, int32_t gap, int32_t i) {
        int32_t s = 0;
        for (int32_t k = 0; k < i; ++k) s += tracks[k] + gap;
        return s;
    };
    auto spanSize = [](const std::vector<int32_t>& tracks, int32_t gap, int32_t pos, int32_t span) {
        int32_t s = 0;
        for (int32_t k = pos; k < pos + span && k < static_cast<int32_t>(tracks.size()); ++k) s += tracks[k] + (k > pos ? gap : 0);
        return s;
    };
    for (lv_obj_t* c : obj->children) {
        if (!inLayoutFlow(c)) continue;
        int32_t col = std::clamp(prop(c, LV_STYLE_GRID_CELL_COLUMN_POS), 0, static_cast<int32_t>(cols.size()) - 1);
        int32_t row = std::clamp(prop(c, LV_STYLE_GRID_CELL_ROW_POS), 0, static_cast<int32_t>(rows.size()) - 1);
        int32_t cellW = spanSize(cols, colGap, col, std::max(1, prop(c, LV_STYLE_GRID_CELL_COLUMN_SPAN)));
        int32_t cellH = spanSize(rows, rowGap, row, std::max(1, prop(c, LV_STYLE_GRID_CELL_ROW_SPAN)));
        int32_t ownW = measureWidth(c, cellW);
        int32_t xo, w, yo, h;
        cellPlace(static_cast<lv_grid_align_t>(prop(c, LV_STYLE_GRID_CELL_X_ALIGN)), cellW, ownW, xo, w);
        int32_t ownH = measureHeight(c, cellH, w);
        cellPlace(static_cast<lv_grid_align_t>(prop(c, LV_STYLE_GRID_CELL_Y_ALIGN)), cellH, ownH, yo, h);
        arrange(c, cx + start(cols, colGap, col) + xo, cy + start(rows, rowGap, row) + yo, w, h);
    }
}

void arrange(lv_obj_t* obj, int32_t x, int32_t y, int32_t w, int32_t h)
{
    lv_area_t next{x, y, x + w - 1, y + h - 1};
    const lv_area_t& old = obj->coords;
    if (old.x1 != next.x1 || old.y1 != next.y1 || old.x2 != next.x2 || old.y2 != next.y2) {
        invalidateObject(obj);
        obj->coords = next;
        invalidateObject(obj);
    }
    if (obj->children.empty()) return;
    int32_t cx = x + spaceLeft(obj), cy = y + spaceTop(obj);
    int32_t cw = innerWidth(obj, w), ch = innerHeight(obj, h);
    bool flex = isFlex(obj), grid = isGrid(obj);
    if (flex) flexArrange(obj, cx, cy, cw, ch);
    else if (grid) gridArrange(obj, cx, cy, cw, ch);
    for (lv_obj_t* c : obj->children)
        if (!(flex || grid) || !inLayoutFlow(c)) placeByAlign(c, cx, cy, cw, ch);
}

void collectResized(lv_obj_t* obj, std::vector<lv_obj_t*>& out)
{
    if (areaWidth(obj->coords) != obj->notifiedW || areaHeight(obj->coords) != obj->notifiedH) out.push_back(obj);
    for (lv_obj_t* c : obj->children) collectResized(c, out);
}

} // namespace

int32_t spaceLeft(const lv_obj_t* obj)
{
    int32_t side = styleNum(obj, LV_PART_MAIN, LV_STYLE_BORDER_SIDE);
    int32_t border = (side & LV_BORDER_SIDE_LEFT) ? styleNum(obj, LV_PART_MAIN, LV_STYLE_BORDER_WIDTH) : 0;
    return styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_LEFT) + border;
}

int32_t spaceRight(const lv_obj_t* obj)
{
    int32_t side = styleNum(obj, LV_PART_MAIN, LV_STYLE_BORDER_SIDE);
    int32_t border = (side & LV_BORDER_SIDE_RIGHT) ? styleNum(obj, LV_PART_MAIN, LV_STYLE_BORDER_WIDTH) : 0;
    return styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_RIGHT) + border;
}

int32_t spaceTop(const lv_obj_t* obj)
{
    int32_t side = styleNum(obj, LV_PART_MAIN, LV_STYLE_BORDER_SIDE);
    int32_t border = (side & LV_BORDER_SIDE_TOP) ? styleNum(obj, LV_PART_MAIN, LV_STYLE_BORDER_WIDTH) : 0;
    return styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_TOP) + border;
}

int32_t spaceBottom(const lv_obj_t* obj)
{
    int32_t side = styleNum(obj, LV_PART_MAIN, LV_STYLE_BORDER_SIDE);
    int32_t border = (side & LV_BORDER_SIDE_BOTTOM) ? styleNum(obj, LV_PART_MAIN, LV_STYLE_BORDER_WIDTH) : 0;
    return styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_BOTTOM) + border;
}

void markLayoutDirty(const lv_obj_t* obj)
{
    lv_obj_t* scr = screenOf(obj);
    if (scr) scr->layoutDirty = true;
}

bool layoutRunning()
{
    return running;
}

void updateLayout(lv_obj_t* screen)
{
    if (!screen || running) return;
    for (int pass = 0; pass < 16 && screen->layoutDirty && !screen->dead; ++pass) {
        screen->layoutDirty = false;
        lv_display_t* d = screen->display;
        int32_t w = d ? d->hor : areaWidth(screen->coords);
        int32_t h = d ? d->ver : areaHeight(screen->coords);
        running = true;
        arrange(screen, 0, 0, w, h);
        running = false;
        std::vector<lv_obj_t*> resized;
        collectResized(screen, resized);
        for (lv_obj_t* o : resized) {
            o->notifiedW = areaWidth(o->coords);
            o->notifiedH = areaHeight(o->coords);
        }
        for (lv_obj_t* o : resized)
            if (isLive(o)) sendEvent(o, LV_EVENT_SIZE_CHANGED, nullptr, nullptr);
    }
}

lv_area_t contentArea(const lv_obj_t* obj)
{
    return lv_area_t{obj->coords.x1 + spaceLeft(obj), obj->coords.y1 + spaceTop(obj), obj->coords.x2 - spaceRight(obj),
                     obj->coords.y2 - spaceBottom(obj)};
}

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

void lv_obj_update_layout(const lv_obj_t* obj)
{
    if (obj) updateLayout(screenOf(obj));
}

void lv_obj_mark_layout_as_dirty(lv_obj_t* obj)
{
    markLayoutDirty(obj);
}

int32_t lv_obj_get_x(const lv_obj_t* obj)
{
    if (!obj) return 0;
    lv_obj_update_layout(obj);
    if (!obj->parent) return obj->coords.x1;
    return obj->coords.x1 - obj->parent->coords.x1 - spaceLeft(obj->parent);
}

int32_t lv_obj_get_y(const lv_obj_t* obj)
{
    if (!obj) return 0;
    lv_obj_update_layout(obj);
    if (!obj->parent) return obj->coords.y1;
    return obj->coords.y1 - obj->parent->coords.y1 - spaceTop(obj->parent);
}

int32_t lv_obj_get_x2(const lv_obj_t* obj)
{
    return lv_obj_get_x(obj) + lv_obj_get_width(obj);
}

int32_t lv_obj_get_y2(const lv_obj_t* obj)
{
    return lv_obj_get_y(obj) + lv_obj_get_height(obj);
}

int32_t lv_obj_get_x_aligned(const lv_obj_t* obj)
{
    return obj ? lv_obj_get_style_x(obj, LV_PART_MAIN) : 0;
}

int32_t lv_obj_get_y_aligned(const lv_obj_t* obj)
{
    return obj ? lv_obj_get_style_y(obj, LV_PART_MAIN) : 0;
}

int32_t lv_obj_get_width(const lv_obj_t* obj)
{
    if (!obj) return 0;
    lv_obj_update_layout(obj);
    return areaWidth(obj->coords);
}

int32_t lv_obj_get_height(const lv_obj_t* obj)
{
    if (!obj) return 0;
    lv_obj_update_layout(obj);
    return areaHeight(obj->coords);
}

int32_t lv_obj_get_content_width(const lv_obj_t* obj)
{
    return obj ? std::max(0, lv_obj_get_width(obj) - spaceLeft(obj) - spaceRight(obj)) : 0;
}

int32_t lv_obj_get_content_height(const lv_obj_t* obj)
{
    return obj ? std::max(0, lv_obj_get_height(obj) - spaceTop(obj) - spaceBottom(obj)) : 0;
}

int32_t lv_obj_get_self_width(const lv_obj_t* obj)
{
    return obj && obj->cls->selfSize ? obj->cls->selfSize(const_cast<lv_obj_t*>(obj), -1).x : 0;
}

int32_t lv_obj_get_self_height(const lv_obj_t* obj)
{
    return obj && obj->cls->selfSize ? obj->cls->selfSize(const_cast<lv_obj_t*>(obj), -1).y : 0;
}

void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords)
{
    if (!obj || !coords) return;
    lv_obj_update_layout(obj);
    *coords = obj->coords;
}

void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area)
{
    if (!obj || !area) return;
    lv_obj_update_layout(obj);
    *area = contentArea(obj);
}

bool lv_obj_hit_test(lv_obj_t* obj, const lv_point_t* point)
{
    if (!obj || !point) return false;
    const lv_area_t& a = obj->coords;
    return point->x >= a.x1 && point->x <= a.x2 && point->y >= a.y1 && point->y <= a.y2;
}

void lv_obj_set_layout(lv_obj_t* obj, lv_layout_t layout)
{
    lv_obj_set_style_layout(obj, layout, 0);
}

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
    if (obj && obj->parent) markLayoutDirty(obj->parent);
}

void lv_obj_set_grid_dsc_array(lv_obj_t* obj, const int32_t col_dsc[], const int32_t row_dsc[])
{
    lv_obj_set_style_grid_column_dsc_array(obj, col_dsc, 0);
    lv_obj_set_style_grid_row_dsc_array(obj, row_dsc, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_GRID, 0);
}

void lv_obj_set_grid_align(lv_obj_t* obj, lv_grid_align_t column_align, lv_grid_align_t row_align)
{
    lv_obj_set_style_grid_column_align(obj, column_align, 0);
    lv_obj_set_style_grid_row_align(obj, row_align, 0);
}

void lv_obj_set_grid_cell(lv_obj_t* obj, lv_grid_align_t column_align, int32_t col_pos, int32_t col_span,
                          lv_grid_align_t row_align, int32_t row_pos, int32_t row_span)
{
    lv_obj_set_style_grid_cell_column_pos(obj, col_pos, 0);
    lv_obj_set_style_grid_cell_column_span(obj, col_span, 0);
    lv_obj_set_style_grid_cell_x_align(obj, column_align, 0);
    lv_obj_set_style_grid_cell_row_pos(obj, row_pos, 0);
    lv_obj_set_style_grid_cell_row_span(obj, row_span, 0);
    lv_obj_set_style_grid_cell_y_align(obj, row_align, 0);
}

} // extern "C"
