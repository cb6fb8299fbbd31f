// Sizes and positions: the geometry of objects, with the flex and grid layouts
// (Flex.cpp, Grid.cpp) placing the children of their containers.
//
// Each object is given its box by its parent (flex, grid or its own alignment and
// offsets, relative to the parent's content box), then places its children.
// Sizes in percent refer to the parent's content box; content sizes are measured
// from the children bottom-up.
//
// A change marks the object to be placed again. A child placed by its own
// alignment in a parent of fixed size moves nothing but itself and its subtree;
// in a flex or grid parent, or one sized by its content, it may move its siblings
// or the parent, so the mark goes up to the first ancestor whose box stays put.
// A pass visits the marked objects from the top and places each again with its
// subtree. After a pass, every object whose size changed gets
// LV_EVENT_SIZE_CHANGED; its handlers may change the tree, which is then laid
// out again.

#include "Layout.hpp"

#include "Flex.hpp"
#include "Grid.hpp"

#include <algorithm>
#include <climits>
#include <vector>

namespace Toolkit {

namespace {

bool running = false;
uint32_t objectsLaidOut = 0;

// The lists of a layout pass, kept between passes to spare their allocations;
// a pass that a size handler starts within another makes lists of its own.
struct PassLists {
    std::vector<lv_obj_t*> laidOut;
    std::vector<lv_obj_t*> resized;
};
PassLists sharedLists;
bool sharedListsInUse = false;

int32_t resolve(int32_t v, int32_t base)
{
    return LV_COORD_IS_PCT(v) ? lv_pct_to_px(v, base) : v;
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

lv_point_t selfSize(const lv_obj_t* obj, int32_t wrapWidth)
{
    return obj->cls->selfSize ? obj->cls->selfSize(const_cast<lv_obj_t*>(obj), wrapWidth) : lv_point_t{0, 0};
}

// Whether a child with this alignment grows its parent's content by its offset along the axis.
bool alignedToStart(int32_t align, bool horizontal)
{
    switch (align) {
    case LV_ALIGN_DEFAULT:
    case LV_ALIGN_TOP_LEFT:
        return true;
    case LV_ALIGN_LEFT_MID:
    case LV_ALIGN_BOTTOM_LEFT:
        return horizontal;
    case LV_ALIGN_TOP_MID:
    case LV_ALIGN_TOP_RIGHT:
        return !horizontal;
    default:
        return false;
    }
}

// How far the children reach along one axis, with `measure` giving a child's size
// along it. In a flex container the sizes add up, with the gaps, along the main
// axis, and the largest counts across it; a grid has the size of its tracks. A
// child placed by its alignment counts with its offset when aligned to the start,
// and a child aligned elsewhere only while it has no offset.
template <typename Measure> int32_t childrenExtent(const lv_obj_t* obj, bool horizontal, Measure measure)
{
    if (isGrid(obj)) {
        return gridContentSize(obj, horizontal);
    }
    int32_t res = INT32_MIN;
    if (isFlex(obj)) {
        bool alongMain = flexIsRow(obj) == horizontal;
        int32_t gap = mainProp(obj, horizontal ? LV_STYLE_PAD_COLUMN : LV_STYLE_PAD_ROW);
        int32_t sum = 0;
        int32_t n = 0;
        for (const lv_obj_t* c : obj->children) {
            if (!inLayoutFlow(c)) {
                continue;
            }
            int32_t size = measure(c);
            if (alongMain) {
                sum += size;
            } else {
                res = std::max(res, size);
            }
            ++n;
        }
        return alongMain && n > 0 ? sum + gap * (n - 1) : res;
    }
    for (const lv_obj_t* c : obj->children) {
        if (c->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) {
            continue;
        }
        int32_t size = measure(c);
        int32_t offset = resolve(mainProp(c, horizontal ? LV_STYLE_X : LV_STYLE_Y), 0);
        if (alignedToStart(mainProp(c, LV_STYLE_ALIGN), horizontal)) {
            res = std::max(res, offset + size);
        } else if (offset == 0) {
            res = std::max(res, size);
        }
    }
    return res;
}

int32_t contentWidth(const lv_obj_t* obj)
{
    int32_t children = childrenExtent(obj, true, [](const lv_obj_t* c) {
        return measureWidth(c, 0);
    });
    return std::max(children, selfSize(obj, -1).x) + spaceLeft(obj) + spaceRight(obj);
}

int32_t contentHeight(const lv_obj_t* obj, int32_t width)
{
    int32_t innerW = innerWidth(obj, width);
    int32_t children = childrenExtent(obj, false, [innerW](const lv_obj_t* c) {
        return measureHeight(c, 0, measureWidth(c, innerW));
    });
    bool contentW = mainProp(obj, LV_STYLE_WIDTH) == LV_SIZE_CONTENT;
    return std::max(children, selfSize(obj, contentW ? -1 : innerW).y) + spaceTop(obj) + spaceBottom(obj);
}

void placeByAlign(lv_obj_t* c, int32_t cx, int32_t cy, int32_t cw, int32_t ch)
{
    int32_t w = measureWidth(c, cw);
    int32_t h = measureHeight(c, ch, w);
    int32_t x = resolve(mainProp(c, LV_STYLE_X), cw);
    int32_t y = resolve(mainProp(c, LV_STYLE_Y), ch);
    switch (mainProp(c, LV_STYLE_ALIGN)) {
    case LV_ALIGN_TOP_MID:
        x += (cw - w) / 2;
        break;
    case LV_ALIGN_TOP_RIGHT:
        x += cw - w;
        break;
    case LV_ALIGN_BOTTOM_LEFT:
        y += ch - h;
        break;
    case LV_ALIGN_BOTTOM_MID:
        x += (cw - w) / 2;
        y += ch - h;
        break;
    case LV_ALIGN_BOTTOM_RIGHT:
        x += cw - w;
        y += ch - h;
        break;
    case LV_ALIGN_LEFT_MID:
        y += (ch - h) / 2;
        break;
    case LV_ALIGN_RIGHT_MID:
        x += cw - w;
        y += (ch - h) / 2;
        break;
    case LV_ALIGN_CENTER:
        x += (cw - w) / 2;
        y += (ch - h) / 2;
        break;
    default:
        break;
    }
    arrange(c, cx + x, cy + y, w, h);
}

// Whether a change of a child can move the object itself or the child's siblings.
bool placesByChildren(const lv_obj_t* obj)
{
    return isFlex(obj) || isGrid(obj) || mainProp(obj, LV_STYLE_WIDTH) == LV_SIZE_CONTENT
        || mainProp(obj, LV_STYLE_HEIGHT) == LV_SIZE_CONTENT;
}

// Places a marked object again: a screen fills its display; any other object,
// whose parent never places by its children (see markLayoutDirty), is placed
// by its alignment in the parent's content box, as the parent would place it.
void layOutAgain(lv_obj_t* obj)
{
    lv_obj_t* parent = obj->parent;
    if (!parent) {
        lv_display_t* d = obj->display;
        arrange(obj, 0, 0, d ? d->hor : areaWidth(obj->coords), d ? d->ver : areaHeight(obj->coords));
        return;
    }
    placeByAlign(obj, parent->coords.x1 + spaceLeft(parent), parent->coords.y1 + spaceTop(parent),
                 innerWidth(parent, areaWidth(parent->coords)), innerHeight(parent, areaHeight(parent->coords)));
}

// Lays out the marked objects under `obj`, from the top, going down only where
// one waits; collects the roots laid out.
void layOutMarked(lv_obj_t* obj, std::vector<lv_obj_t*>& laidOut)
{
    if (obj->layoutInvalid) {
        layOutAgain(obj);
        laidOut.push_back(obj);
        return;
    }
    if (!obj->layoutBelow) {
        return;
    }
    obj->layoutBelow = false;
    for (size_t i = 0; i < obj->children.size(); ++i) {
        layOutMarked(obj->children[i], laidOut);
    }
}

void collectResized(lv_obj_t* obj, std::vector<lv_obj_t*>& out)
{
    if (areaWidth(obj->coords) != obj->notifiedW || areaHeight(obj->coords) != obj->notifiedH) {
        out.push_back(obj);
    }
    for (lv_obj_t* c : obj->children) {
        collectResized(c, out);
    }
}

} // namespace

bool inLayoutFlow(const lv_obj_t* child)
{
    return (child->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING)) == 0;
}

int32_t clampSize(const lv_obj_t* obj, int32_t size, int32_t base, bool horizontal)
{
    int32_t mn = resolve(mainProp(obj, horizontal ? LV_STYLE_MIN_WIDTH : LV_STYLE_MIN_HEIGHT), base);
    int32_t mx = resolve(mainProp(obj, horizontal ? LV_STYLE_MAX_WIDTH : LV_STYLE_MAX_HEIGHT), base);
    if (mn == LV_SIZE_CONTENT) {
        mn = 0;
    }
    if (mx == LV_SIZE_CONTENT) {
        mx = LV_COORD_MAX;
    }
    size = std::min(size, mx);
    size = std::max(size, mn); // the minimum wins over the maximum
    return std::max(size, 0);
}

int32_t measureWidth(const lv_obj_t* obj, int32_t parentContentW)
{
    int32_t v = mainProp(obj, LV_STYLE_WIDTH);
    int32_t w = v == LV_SIZE_CONTENT ? contentWidth(obj) : resolve(v, parentContentW);
    return clampSize(obj, w, parentContentW, true);
}

int32_t measureHeight(const lv_obj_t* obj, int32_t parentContentH, int32_t width)
{
    int32_t v = mainProp(obj, LV_STYLE_HEIGHT);
    int32_t h = v == LV_SIZE_CONTENT ? contentHeight(obj, width) : resolve(v, parentContentH);
    return clampSize(obj, h, parentContentH, false);
}

void arrange(lv_obj_t* obj, int32_t x, int32_t y, int32_t w, int32_t h)
{
    obj->layoutInvalid = false;
    ++objectsLaidOut;
    lv_area_t next{x, y, x + w - 1, y + h - 1};
    const lv_area_t& old = obj->coords;
    if (old.x1 != next.x1 || old.y1 != next.y1 || old.x2 != next.x2 || old.y2 != next.y2) {
        invalidateObject(obj);
        obj->coords = next;
        invalidateObject(obj);
    }
    if (obj->children.empty()) {
        return;
    }
    int32_t cx = x + spaceLeft(obj);
    int32_t cy = y + spaceTop(obj);
    int32_t cw = innerWidth(obj, w);
    int32_t ch = innerHeight(obj, h);
    bool flex = isFlex(obj);
    bool grid = isGrid(obj);
    if (flex) {
        flexArrange(obj, cx, cy, cw, ch);
    } else if (grid) {
        gridArrange(obj, cx, cy, cw, ch);
    }
    for (lv_obj_t* c : obj->children) {
        if (!(flex || grid) || !inLayoutFlow(c)) {
            placeByAlign(c, cx, cy, cw, ch);
        }
    }
}

lv_area_t contentArea(const lv_obj_t* obj)
{
    return lv_area_t{obj->coords.x1 + spaceLeft(obj), obj->coords.y1 + spaceTop(obj), obj->coords.x2 - spaceRight(obj),
                     obj->coords.y2 - spaceBottom(obj)};
}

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
    if (!obj) {
        return;
    }
    auto* o = const_cast<lv_obj_t*>(obj);
    while (o->parent && placesByChildren(o->parent)) {
        o = o->parent;
    }
    o->layoutInvalid = true;
    for (lv_obj_t* a = o->parent; a; a = a->parent) {
        a->layoutBelow = true;
    }
    lv_obj_t* scr = screenOf(o);
    scr->layoutDirty = true;
    requestRefresh(scr->display);
}

uint32_t laidOutCount()
{
    return objectsLaidOut;
}

bool layoutRunning()
{
    return running;
}

void updateLayout(lv_obj_t* screen)
{
    if (!screen || running) {
        return;
    }
    PassLists own;
    const bool shared = !sharedListsInUse;
    PassLists& lists = shared ? sharedLists : own;
    sharedListsInUse = true;
    std::vector<lv_obj_t*>& laidOut = lists.laidOut;
    std::vector<lv_obj_t*>& resized = lists.resized;
    for (int pass = 0; pass < 16 && screen->layoutDirty && !screen->dead; ++pass) {
        screen->layoutDirty = false;
        laidOut.clear();
        running = true;
        layOutMarked(screen, laidOut);
        running = false;
        resized.clear();
        for (lv_obj_t* root : laidOut) {
            collectResized(root, resized);
        }
        for (lv_obj_t* o : resized) {
            o->notifiedW = areaWidth(o->coords);
            o->notifiedH = areaHeight(o->coords);
        }
        for (lv_obj_t* o : resized) {
            if (isLive(o)) {
                sendEvent(o, LV_EVENT_SIZE_CHANGED, nullptr, nullptr);
            }
        }
    }
    laidOut.clear();
    resized.clear();
    if (shared) {
        sharedListsInUse = false;
    }
}

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

void lv_obj_update_layout(const lv_obj_t* obj)
{
    if (obj) {
        updateLayout(screenOf(obj));
    }
}

void lv_obj_mark_layout_as_dirty(lv_obj_t* obj)
{
    markLayoutDirty(obj);
}

int32_t lv_obj_get_x(const lv_obj_t* obj)
{
    if (!obj) {
        return 0;
    }
    lv_obj_update_layout(obj);
    if (!obj->parent) {
        return obj->coords.x1;
    }
    return obj->coords.x1 - obj->parent->coords.x1 - spaceLeft(obj->parent);
}

int32_t lv_obj_get_y(const lv_obj_t* obj)
{
    if (!obj) {
        return 0;
    }
    lv_obj_update_layout(obj);
    if (!obj->parent) {
        return obj->coords.y1;
    }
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
    if (!obj) {
        return 0;
    }
    lv_obj_update_layout(obj);
    return areaWidth(obj->coords);
}

int32_t lv_obj_get_height(const lv_obj_t* obj)
{
    if (!obj) {
        return 0;
    }
    lv_obj_update_layout(obj);
    return areaHeight(obj->coords);
}

int32_t lv_obj_get_content_width(const lv_obj_t* obj)
{
    return obj ? innerWidth(obj, lv_obj_get_width(obj)) : 0;
}

int32_t lv_obj_get_content_height(const lv_obj_t* obj)
{
    return obj ? innerHeight(obj, lv_obj_get_height(obj)) : 0;
}

int32_t lv_obj_get_self_width(const lv_obj_t* obj)
{
    return obj ? selfSize(obj, -1).x : 0;
}

int32_t lv_obj_get_self_height(const lv_obj_t* obj)
{
    return obj ? selfSize(obj, -1).y : 0;
}

void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords)
{
    if (!obj || !coords) {
        return;
    }
    lv_obj_update_layout(obj);
    *coords = obj->coords;
}

void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area)
{
    if (!obj || !area) {
        return;
    }
    lv_obj_update_layout(obj);
    *area = contentArea(obj);
}

bool lv_obj_hit_test(lv_obj_t* obj, const lv_point_t* point)
{
    if (!obj || !point) {
        return false;
    }
    const lv_area_t& a = obj->coords;
    return point->x >= a.x1 && point->x <= a.x2 && point->y >= a.y1 && point->y <= a.y2;
}

void lv_obj_set_layout(lv_obj_t* obj, lv_layout_t layout)
{
    lv_obj_set_style_layout(obj, layout, 0);
}

} // extern "C"
