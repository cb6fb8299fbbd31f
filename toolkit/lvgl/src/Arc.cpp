/*
 * Implements the arc widget on top of the object core. Each arc holds an ArcData with background
 * angles, indicator angles, rotation, mode and the value range. Whenever the value, range, mode or
 * background angles change, arcValueUpdate recomputes the indicator angles. lv_arc_set_start_angle
 * and lv_arc_set_end_angle write the indicator directly, so the next such change overwrites them.
 * Drawing fits a circle into the padded box and paints three layers in order: the background arc,
 * an inset indicator arc, and a knob box at the value's angle. The rotation is added only when
 * drawing and aligning.
 */
#include "Arc.hpp"

#include "Widget.hpp"

#include <algorithm>
#include <cmath>

namespace Toolkit {

namespace {

// The clockwise span from bgStart to bgEnd, wrapped once. With the defaults 135 and 45, the
// difference is -90, which becomes 270.
float bgSpan(const ArcData& a)
{
    float span = a.bgEnd - a.bgStart;
    if (span < 0) {
        span += 360;
    }
    return span;
}

// Maps value onto the background span and sets the indicator for the mode. If min equals max, the
// ratio is 0. With range 0..100, value 75 and the default angles, the ratio is 0.75 and the angle
// is 135 + 202.5 = 337.5. Normal mode gives 135..337.5. Reverse mode gives 202.5..45, growing back
// from the end. Symmetrical mode gives 270..337.5, measured from the middle at 270. Results can
// exceed 360: at the maximum, normal mode ends at 405.
void arcValueUpdate(lv_obj_t* obj, ArcData& a)
{
    float range = float(a.max - a.min);
    float ratio = range != 0 ? float(a.value - a.min) / range : 0.0f;
    float angle = a.bgStart + ratio * bgSpan(a);
    switch (a.mode) {
    case LV_ARC_MODE_REVERSE:
        a.indStart = a.bgStart + bgSpan(a) - ratio * bgSpan(a);
        a.indEnd = a.bgEnd;
        break;
    case LV_ARC_MODE_SYMMETRICAL: {
        float mid = a.bgStart + bgSpan(a) / 2;
        a.indStart = std::min(mid, angle);
        a.indEnd = std::max(mid, angle);
        break;
    }
    default:
        a.indStart = a.bgStart;
        a.indEnd = angle;
        break;
    }
    invalidateObject(obj);
}

// The radius is half the smaller padded side, clamped at 0. The centre is measured from the
// top-left padded corner, so in a box that is not square the circle sits toward the top or left.
void arcCenter(const lv_obj_t* obj, float& cx, float& cy, float& r)
{
    int32_t l = styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_LEFT);
    int32_t rt = styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_RIGHT);
    int32_t t = styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_TOP);
    int32_t b = styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_BOTTOM);
    int32_t ri = std::min(areaWidth(obj->coords) - l - rt, areaHeight(obj->coords) - t - b) / 2;
    r = float(std::max(0, ri));
    cx = obj->coords.x1 + l + r;
    cy = obj->coords.y1 + t + r;
}

// In reverse mode the moving end is indStart; otherwise it is indEnd.
float arcKnobAngle(const ArcData& a)
{
    float angle = a.mode == LV_ARC_MODE_REVERSE ? a.indStart : a.indEnd;
    return float(a.rotation) + angle;
}

void arcDraw(lv_obj_t* obj, DrawContext& ctx)
{
    auto* a = dataOf<ArcData>(obj, arcClass);
    if (!a) {
        return;
    }
    float cx;
    float cy;
    float r;
    arcCenter(obj, cx, cy, r);
    auto rounded = [&](lv_part_t p) {
        return styleNum(obj, p, LV_STYLE_ARC_ROUNDED) != 0;
    };
    int32_t mainW = styleNum(obj, LV_PART_MAIN, LV_STYLE_ARC_WIDTH);
    // A span of 0 with unequal ends means the ends are 360 apart, which draws a full circle. A
    // difference beyond 360, such as -30 to 350, is cut to one turn.
    float bgEnd = a->bgStart + bgSpan(*a);
    if (bgSpan(*a) == 0 && a->bgEnd != a->bgStart) {
        bgEnd = a->bgStart + 360;
    }
    if (a->bgEnd - a->bgStart >= 360) {
        bgEnd = a->bgStart + 360;
    }
    drawArc(ctx, cx, cy, r, mainW, a->rotation + a->bgStart, a->rotation + bgEnd,
            styleColor(obj, LV_PART_MAIN, LV_STYLE_ARC_COLOR),
            static_cast<lv_opa_t>(styleNum(obj, LV_PART_MAIN, LV_STYLE_ARC_OPA)), rounded(LV_PART_MAIN));
    // The indicator ring is inset by the larger of its left and top padding.
    int32_t indPad = std::max(
        {styleNum(obj, LV_PART_INDICATOR, LV_STYLE_PAD_LEFT), styleNum(obj, LV_PART_INDICATOR, LV_STYLE_PAD_TOP)});
    int32_t indW = styleNum(obj, LV_PART_INDICATOR, LV_STYLE_ARC_WIDTH);
    float indR = r - indPad;
    float indEnd = a->indEnd;
    if (a->indEnd - a->indStart >= 360) {
        indEnd = a->indStart + 360;
    }
    if (a->indEnd != a->indStart) {
        drawArc(ctx, cx, cy, indR, indW, a->rotation + a->indStart, a->rotation + indEnd,
                styleColor(obj, LV_PART_INDICATOR, LV_STYLE_ARC_COLOR),
                static_cast<lv_opa_t>(styleNum(obj, LV_PART_INDICATOR, LV_STYLE_ARC_OPA)), rounded(LV_PART_INDICATOR));
    }
    // The knob sits on the indicator's middle line at the value.
    float rad = arcKnobAngle(*a) * 0.0174532925f;
    // kr is the middle line of the indicator band. The knob is a square as wide as that band
    // around this point, grown by the knob part's four paddings.
    float kr = indR - indW / 2.0f;
    float kx = cx + std::cos(rad) * kr;
    float ky = cy + std::sin(rad) * kr;
    int32_t half = indW / 2;
    lv_area_t knob{int32_t(kx) - half - styleNum(obj, LV_PART_KNOB, LV_STYLE_PAD_LEFT),
                   int32_t(ky) - half - styleNum(obj, LV_PART_KNOB, LV_STYLE_PAD_TOP),
                   int32_t(kx) + half + styleNum(obj, LV_PART_KNOB, LV_STYLE_PAD_RIGHT),
                   int32_t(ky) + half + styleNum(obj, LV_PART_KNOB, LV_STYLE_PAD_BOTTOM)};
    drawPartBox(obj, LV_PART_KNOB, knob, ctx);
}

ArcData* arc(lv_obj_t* obj)
{
    return dataOf<ArcData>(obj, arcClass);
}

const ArcData* arc(const lv_obj_t* obj)
{
    return dataOf<ArcData>(obj, arcClass);
}

// Only one 360 is added or taken away: 370 becomes 10, -30 becomes 330, and 720 becomes 360. The
// start argument is not read.
float normalizeEnd(float start, float end)
{
    if (end > 360) {
        end -= 360;
    }
    if (end < 0) {
        end += 360;
    }
    (void)start;
    return end;
}

} // namespace

// constructData<ArcData> gives each arc the data that dataOf finds through arcClass, and arcDraw
// paints it.
const ObjClass arcClass{&objClass, constructData<ArcData>, nullptr, nullptr, "lv_arc", 130, 130, kBaseFlags, arcDraw,
                        nullptr};

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

lv_obj_t* lv_arc_create(lv_obj_t* parent)
{
    lv_obj_t* obj = createObject(&arcClass, parent);
    // This runs straight after creation so that the indicator matches the initial value rather
    // than the empty 135..135 default.
    arcValueUpdate(obj, *dataOf<ArcData>(obj, arcClass));
    return obj;
}

// The indicator is written directly; the next value, range, mode or background-angle change
// replaces it.
void lv_arc_set_start_angle(lv_obj_t* obj, lv_value_precise_t start)
{
    if (auto* a = arc(obj)) {
        a->indStart = float(start);
        invalidateObject(obj);
    }
}

void lv_arc_set_end_angle(lv_obj_t* obj, lv_value_precise_t end)
{
    if (auto* a = arc(obj)) {
        a->indEnd = normalizeEnd(a->indStart, float(end));
        invalidateObject(obj);
    }
}

void lv_arc_set_angles(lv_obj_t* obj, lv_value_precise_t start, lv_value_precise_t end)
{
    lv_arc_set_start_angle(obj, start);
    lv_arc_set_end_angle(obj, end);
}

void lv_arc_set_bg_start_angle(lv_obj_t* obj, lv_value_precise_t start)
{
    if (auto* a = arc(obj)) {
        a->bgStart = float(start);
        arcValueUpdate(obj, *a);
    }
}

void lv_arc_set_bg_end_angle(lv_obj_t* obj, lv_value_precise_t end)
{
    if (auto* a = arc(obj)) {
        a->bgEnd = normalizeEnd(a->bgStart, float(end));
        arcValueUpdate(obj, *a);
    }
}

// Both ends are set before a single recompute, so the indicator is never derived from a
// half-updated background.
void lv_arc_set_bg_angles(lv_obj_t* obj, lv_value_precise_t start, lv_value_precise_t end)
{
    if (auto* a = arc(obj)) {
        a->bgStart = float(start);
        a->bgEnd = normalizeEnd(a->bgStart, float(end));
        arcValueUpdate(obj, *a);
    }
}

// Only a redraw is needed here, because the rotation is added at draw time and is not stored in
// the angles.
void lv_arc_set_rotation(lv_obj_t* obj, int32_t rotation)
{
    if (auto* a = arc(obj)) {
        a->rotation = rotation;
        invalidateObject(obj);
    }
}

void lv_arc_set_mode(lv_obj_t* obj, lv_arc_mode_t type)
{
    if (auto* a = arc(obj)) {
        a->mode = type;
        arcValueUpdate(obj, *a);
    }
}

// Range::setValue decides what is stored, and the indicator is then recomputed from the stored
// value.
void lv_arc_set_value(lv_obj_t* obj, int32_t value)
{
    if (auto* a = arc(obj)) {
        a->setValue(value);
        arcValueUpdate(obj, *a);
    }
}

void lv_arc_set_range(lv_obj_t* obj, int32_t min, int32_t max)
{
    if (auto* a = arc(obj)) {
        a->setBounds(min, max);
        arcValueUpdate(obj, *a);
    }
}

// Each getter returns 0 when arc() finds no arc data for the object.
int32_t lv_arc_get_value(const lv_obj_t* obj)
{
    const auto* a = arc(obj);
    return a ? a->value : 0;
}

int32_t lv_arc_get_min_value(const lv_obj_t* obj)
{
    const auto* a = arc(obj);
    return a ? a->min : 0;
}

int32_t lv_arc_get_max_value(const lv_obj_t* obj)
{
    const auto* a = arc(obj);
    return a ? a->max : 0;
}

lv_value_precise_t lv_arc_get_angle_start(lv_obj_t* obj)
{
    const auto* a = arc(obj);
    return a ? lv_value_precise_t(a->indStart) : 0;
}

lv_value_precise_t lv_arc_get_angle_end(lv_obj_t* obj)
{
    const auto* a = arc(obj);
    return a ? lv_value_precise_t(a->indEnd) : 0;
}

lv_value_precise_t lv_arc_get_bg_angle_start(lv_obj_t* obj)
{
    const auto* a = arc(obj);
    return a ? lv_value_precise_t(a->bgStart) : 0;
}

lv_value_precise_t lv_arc_get_bg_angle_end(lv_obj_t* obj)
{
    const auto* a = arc(obj);
    return a ? lv_value_precise_t(a->bgEnd) : 0;
}

int32_t lv_arc_get_rotation(const lv_obj_t* obj)
{
    const auto* a = arc(obj);
    return a ? a->rotation : 0;
}

void lv_arc_align_obj_to_angle(const lv_obj_t* obj, lv_obj_t* obj_to_align, int32_t r_offset)
{
    const auto* a = arc(obj);
    if (!a || !obj_to_align) {
        return;
    }
    // The layout is updated first so that coords, and therefore the centre and radius, are
    // current.
    lv_obj_update_layout(obj);
    float cx;
    float cy;
    float r;
    arcCenter(obj, cx, cy, r);
    // The distance from the centre is the circle's radius minus half the indicator width, plus
    // r_offset.
    int32_t radius = int32_t(r) - styleNum(obj, LV_PART_INDICATOR, LV_STYLE_ARC_WIDTH) / 2 + r_offset;
    // Fixed-point sines of whole degrees (1.0 is 32767), shifted down as LVGL's own trigonometry does.
    auto sine = [](int32_t deg) {
        deg = ((deg % 360) + 360) % 360;
        return int32_t(std::lround(32767.0 * std::sin(deg * 3.14159265358979 / 180.0)));
    };
    auto angle = int32_t(std::lround(arcKnobAngle(*a)));
    // The cosine is taken as the sine of angle + 90, and >> 15 divides by 32768. At angle 0 with
    // radius 50, x is 50*32767 >> 15 = 49 and y is 0.
    int32_t x = (radius * sine(angle + 90)) >> 15;
    int32_t y = (radius * sine(angle)) >> 15;
    lv_obj_align_to(obj_to_align, obj, LV_ALIGN_CENTER, x, y);
}

void lv_arc_rotate_obj_to_angle(const lv_obj_t* obj, lv_obj_t* obj_to_rotate, int32_t r_offset)
{
    const auto* a = arc(obj);
    if (!a || !obj_to_rotate) {
        return;
    }
    lv_arc_align_obj_to_angle(obj, obj_to_rotate, r_offset);
    // The transform rotation is in tenths of a degree. A knob angle of 0 gives (0 + 90) * 10 =
    // 900.
    lv_obj_set_style_transform_rotation(obj_to_rotate, int32_t(std::lround((arcKnobAngle(*a) + 90) * 10)), 0);
}
} // extern "C"
