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

} // namespace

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
