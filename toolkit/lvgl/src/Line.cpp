/*
 * Implements the line widget, a polyline drawn through points given relative to the object's
 * top-left corner. The points array is kept by pointer, not copied. The self size reaches the
 * farthest point plus the line width. For redraws, the segments are cut into small boxes
 * ("pieces"). shownPieces holds those of the last draw and nextPieces those of the current
 * geometry, so invalidateLineSegments can erase the old line and paint the new one without
 * invalidating the whole bounding box.
 */
#include "Line.hpp"

#include "Layout.hpp"
#include "Widget.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Toolkit {

namespace {

// Largest x and y, starting from 0, so negative coordinates never shrink the reach: points (10,5)
// and (40,-3) give (40,5).
lv_point_t reachOfPoints(const LineData& d)
{
    lv_point_t reach{0, 0};
    for (uint32_t i = 0; i < d.count; ++i) {
        reach.x = std::max<int32_t>(reach.x, d.points[i].x);
        reach.y = std::max<int32_t>(reach.y, d.points[i].y);
    }
    return reach;
}

lv_point_t lineSelfSize(lv_obj_t* obj, int32_t)
{
    const auto* d = dataOf<LineData>(obj, lineClass);
    if (!d) {
        return {0, 0};
    }
    int32_t lw = styleNum(obj, LV_PART_MAIN, LV_STYLE_LINE_WIDTH);
    // Width 3 with reach (40,5) gives a self size of 43×8; the wrap width is unused.
    return {d->reach.x + lw, d->reach.y + lw};
}

void collectPieces(const lv_obj_t* obj, const LineData& d, std::vector<lv_area_t>& pieces);

void lineDraw(lv_obj_t* obj, DrawContext& ctx)
{
    auto* d = dataOf<LineData>(obj, lineClass);
    if (!d) {
        return;
    }
    // What is drawn is what shows, whether or not it was invalidated there:
    // the object may have been laid out, hidden or off screen then.
    collectPieces(obj, *d, d->shownPieces);
    // Pieces are recorded before this test, so a single point still leaves a box to invalidate
    // later.
    if (d->count < 2) {
        return;
    }
    int32_t width = styleNum(obj, LV_PART_MAIN, LV_STYLE_LINE_WIDTH);
    lv_color_t color = styleColor(obj, LV_PART_MAIN, LV_STYLE_LINE_COLOR);
    auto opa = static_cast<lv_opa_t>(styleNum(obj, LV_PART_MAIN, LV_STYLE_LINE_OPA));
    bool rounded = styleNum(obj, LV_PART_MAIN, LV_STYLE_LINE_ROUNDED) != 0;
    float ox = float(obj->coords.x1);
    float oy = float(obj->coords.y1);
    // Consecutive points are joined: n points give n-1 segments.
    for (uint32_t i = 0; i + 1 < d->count; ++i) {
        drawLine(ctx, ox + d->points[i].x, oy + d->points[i].y, ox + d->points[i + 1].x, oy + d->points[i + 1].y, width,
                 color, opa, rounded);
    }
}

// Anti-aliasing and round ends reach past the points by up to the width and a pixel.
int32_t reachOf(const lv_obj_t* obj)
{
    return styleNum(obj, LV_PART_MAIN, LV_STYLE_LINE_WIDTH) + 2;
}

lv_area_t segmentsArea(const lv_obj_t* obj, const LineData& d)
{
    // With no points the area is empty (x2 < x1), which unite treats as absent.
    lv_area_t a{0, 0, -1, -1};
    if (d.count == 0 || !d.points) {
        return a;
    }
    int32_t reach = reachOf(obj);
    // Starts inverted so the first point sets all four edges: point (10,5) at origin (100,100)
    // with width 4 (reach 6) gives {104,99,116,111}.
    a = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (uint32_t i = 0; i < d.count; ++i) {
        auto x = int32_t(d.points[i].x) + obj->coords.x1;
        auto y = int32_t(d.points[i].y) + obj->coords.y1;
        a.x1 = std::min(a.x1, x - reach);
        a.y1 = std::min(a.y1, y - reach);
        a.x2 = std::max(a.x2, x + reach);
        a.y2 = std::max(a.y2, y + reach);
    }
    return a;
}

// A piece covers at most this many pixels along its segment's longer axis.
constexpr int32_t kPieceLength = 32;
// A line of more pieces is invalidated as one box, as the display would join them anyway.
constexpr size_t kMostPieces = 16;

// The pieces of the segment from point i to the next.
int32_t piecesOf(const LineData& d, uint32_t i)
{
    const int32_t dx = d.points[i + 1].x - d.points[i].x;
    const int32_t dy = d.points[i + 1].y - d.points[i].y;
    // Ceiling of the longer axis over kPieceLength, at least 1: dx=70, dy=-20 gives (70+31)/32 = 3
    // pieces, and a zero-length segment still gets one.
    return std::max<int32_t>(1, (std::max(std::abs(dx), std::abs(dy)) + kPieceLength - 1) / kPieceLength);
}

void collectPieces(const lv_obj_t* obj, const LineData& d, std::vector<lv_area_t>& pieces)
{
    pieces.clear();
    if (d.count == 0 || !d.points) {
        return;
    }
    size_t total = 0;
    for (uint32_t i = 0; i + 1 < d.count; ++i) {
        total += size_t(piecesOf(d, i));
    }
    // A single point, or more than kMostPieces pieces in all, falls back to one bounding box.
    if (d.count < 2 || total > kMostPieces) {
        pieces.push_back(segmentsArea(obj, d));
        return;
    }
    // Each piece spans 1/n of its segment, grown by the reach and rounded outward. A segment 64 px
    // along x becomes two boxes over x 0..32 and 32..64, each widened by the reach.
    const double reach = reachOf(obj);
    for (uint32_t i = 0; i + 1 < d.count; ++i) {
        const double ax = double(d.points[i].x) + obj->coords.x1;
        const double ay = double(d.points[i].y) + obj->coords.y1;
        const double dx = double(d.points[i + 1].x) - d.points[i].x;
        const double dy = double(d.points[i + 1].y) - d.points[i].y;
        const int32_t n = piecesOf(d, i);
        for (int32_t k = 0; k < n; ++k) {
            const double x0 = ax + dx * k / n;
            const double y0 = ay + dy * k / n;
            const double x1 = ax + dx * (k + 1) / n;
            const double y1 = ay + dy * (k + 1) / n;
            pieces.push_back(
                lv_area_t{int32_t(std::floor(std::min(x0, x1) - reach)), int32_t(std::floor(std::min(y0, y1) - reach)),
                          int32_t(std::ceil(std::max(x0, x1) + reach)), int32_t(std::ceil(std::max(y0, y1) + reach))});
        }
    }
}

// True when the main part paints a background, border, outline or shadow besides the segments.
bool drawsBox(const lv_obj_t* obj)
{
    const BoxStyle& box = mainBoxStyle(obj);
    return box.bgOpa > 0 || box.borderWidth > 0 || box.outlineWidth > 0 || box.shadowWidth > 0;
}

lv_area_t unite(const lv_area_t& a, const lv_area_t& b)
{
    if (a.x2 < a.x1) {
        return b;
    }
    if (b.x2 < b.x1) {
        return a;
    }
    return lv_area_t{std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

} // namespace

// The segments' box, united with the object's box only when that box is painted too.
lv_area_t linePaintedArea(const lv_obj_t* obj, const lv_area_t& box)
{
    const auto* d = dataOf<LineData>(obj, lineClass);
    if (!d) {
        return box;
    }
    lv_area_t now = segmentsArea(obj, *d);
    return drawsBox(obj) ? unite(now, box) : now;
}

// Invalidates both the pieces last drawn and the pieces for the current points and coordinates,
// then keeps the current ones as shown. It returns true only when no box is drawn, that is, when
// these pieces cover all the object paints.
bool invalidateLineSegments(lv_display_t* disp, const lv_obj_t* obj)
{
    auto* d = dataOf<LineData>(const_cast<lv_obj_t*>(obj), lineClass);
    if (!d) {
        return false;
    }
    collectPieces(obj, *d, d->nextPieces);
    for (const lv_area_t& piece : d->shownPieces) {
        invalidateArea(disp, piece);
    }
    for (const lv_area_t& piece : d->nextPieces) {
        invalidateArea(disp, piece);
    }
    d->shownPieces.swap(d->nextPieces);
    return !drawsBox(obj);
}

const ObjClass lineClass{&objClass,       constructData<LineData>,
                         nullptr,         nullptr,
                         "lv_line",       LV_SIZE_CONTENT,
                         LV_SIZE_CONTENT, kBaseFlags & ~LV_OBJ_FLAG_CLICKABLE,
                         lineDraw,        lineSelfSize};

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

lv_obj_t* lv_line_create(lv_obj_t* parent)
{
    return createObject(&lineClass, parent);
}

void lv_line_set_points(lv_obj_t* obj, const lv_point_precise_t points[], uint32_t point_num)
{
    auto* d = dataOf<LineData>(obj, lineClass);
    if (!d) {
        return;
    }
    // The object is invalidated both before and after the change: the first call covers the old
    // points, the second the new. A null array sets the count to zero. The caller's array must
    // outlive its use here.
    invalidateObject(obj);
    d->points = points;
    d->count = points ? point_num : 0;
    const lv_point_t reach = reachOfPoints(*d);
    if (reach.x != d->reach.x || reach.y != d->reach.y) {
        d->reach = reach;
        // Only a size taken from the content follows the points.
        if (mainProp(obj, LV_STYLE_WIDTH) == LV_SIZE_CONTENT || mainProp(obj, LV_STYLE_HEIGHT) == LV_SIZE_CONTENT) {
            markLayoutDirty(obj);
        }
    }
    invalidateObject(obj);
}

uint32_t lv_line_get_point_count(lv_obj_t* obj)
{
    auto* d = dataOf<LineData>(obj, lineClass);
    return d ? d->count : 0;
}

} // extern "C"
