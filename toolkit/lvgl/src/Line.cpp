#include "Line.hpp"

#include "Widget.hpp"

#include <algorithm>

namespace Toolkit {

namespace {

lv_point_t lineSelfSize(lv_obj_t* obj, int32_t)
{
    const auto* d = dataOf<LineData>(obj, ClassId::Line);
    if (!d) {
        return {0, 0};
    }
    int32_t w = 0;
    int32_t h = 0;
    for (uint32_t i = 0; i < d->count; ++i) {
        w = std::max<int32_t>(w, d->points[i].x);
        h = std::max<int32_t>(h, d->points[i].y);
    }
    int32_t lw = styleNum(obj, LV_PART_MAIN, LV_STYLE_LINE_WIDTH);
    return {w + lw, h + lw};
}

void lineDraw(lv_obj_t* obj, DrawContext& ctx)
{
    const auto* d = dataOf<LineData>(obj, ClassId::Line);
    if (!d || d->count < 2) {
        return;
    }
    int32_t width = styleNum(obj, LV_PART_MAIN, LV_STYLE_LINE_WIDTH);
    lv_color_t color = styleColor(obj, LV_PART_MAIN, LV_STYLE_LINE_COLOR);
    auto opa = static_cast<lv_opa_t>(styleNum(obj, LV_PART_MAIN, LV_STYLE_LINE_OPA));
    bool rounded = styleNum(obj, LV_PART_MAIN, LV_STYLE_LINE_ROUNDED) != 0;
    float ox = float(obj->coords.x1);
    float oy = float(obj->coords.y1);
    for (uint32_t i = 0; i + 1 < d->count; ++i) {
        drawLine(ctx, ox + d->points[i].x, oy + d->points[i].y, ox + d->points[i + 1].x, oy + d->points[i + 1].y, width,
                 color, opa, rounded);
    }
}

lv_area_t segmentsArea(const lv_obj_t* obj, const LineData& d)
{
    lv_area_t a{0, 0, -1, -1};
    if (d.count == 0 || !d.points) {
        return a;
    }
    // Anti-aliasing and round ends reach past the points by up to the width and a pixel.
    int32_t reach = styleNum(obj, LV_PART_MAIN, LV_STYLE_LINE_WIDTH) + 2;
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

bool drawsBox(const lv_obj_t* obj)
{
    return styleNum(obj, LV_PART_MAIN, LV_STYLE_BG_OPA) > 0 || styleNum(obj, LV_PART_MAIN, LV_STYLE_BORDER_WIDTH) > 0
        || styleNum(obj, LV_PART_MAIN, LV_STYLE_OUTLINE_WIDTH) > 0
        || styleNum(obj, LV_PART_MAIN, LV_STYLE_SHADOW_WIDTH) > 0;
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

lv_area_t linePaintedArea(const lv_obj_t* obj, const lv_area_t& box)
{
    auto* d = dataOf<LineData>(const_cast<lv_obj_t*>(obj), ClassId::Line);
    if (!d) {
        return box;
    }
    lv_area_t now = segmentsArea(obj, *d);
    lv_area_t painted = unite(d->shown, now);
    d->shown = now;
    return drawsBox(obj) ? unite(painted, box) : painted;
}

const ObjClass lineClass{
    ClassId::Line, "lv_line", LV_SIZE_CONTENT, LV_SIZE_CONTENT, kBaseFlags & ~LV_OBJ_FLAG_CLICKABLE,
    nullptr,       lineDraw,  lineSelfSize};

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

lv_obj_t* lv_line_create(lv_obj_t* parent)
{
    return createWidget<LineData>(&lineClass, parent);
}

void lv_line_set_points(lv_obj_t* obj, const lv_point_precise_t points[], uint32_t point_num)
{
    auto* d = dataOf<LineData>(obj, ClassId::Line);
    if (!d) {
        return;
    }
    invalidateObject(obj);
    d->points = points;
    d->count = points ? point_num : 0;
    markLayoutDirty(obj);
    invalidateObject(obj);
}

uint32_t lv_line_get_point_count(lv_obj_t* obj)
{
    auto* d = dataOf<LineData>(obj, ClassId::Line);
    return d ? d->count : 0;
}

} // extern "C"
