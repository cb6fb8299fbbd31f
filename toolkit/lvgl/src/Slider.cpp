/*
 * Implements a slider widget whose SliderData holds the value range, orientation and drag flag.
 * sliderDraw turns the value into a fraction of the padded track. It fills the indicator from the
 * start of the track (the left, or the bottom when vertical) up to that point and centres the knob
 * at its end. sliderEvent turns a pointer press or drag into a new value, redraws, and sends
 * LV_EVENT_VALUE_CHANGED only when the value moved. The C functions reach SliderData through
 * slider(), so on objects of another class they do nothing or return a default.
 */
#include "Slider.hpp"

#include "Widget.hpp"

#include <algorithm>
#include <cmath>

namespace Toolkit {

namespace {

// An explicit orientation wins; in auto mode the slider is vertical only when its box is taller
// than wide, so a square slider lies horizontal.
bool sliderVertical(const lv_obj_t* obj, const SliderData& s)
{
    if (s.orientation == LV_SLIDER_ORIENTATION_VERTICAL) {
        return true;
    }
    if (s.orientation == LV_SLIDER_ORIENTATION_HORIZONTAL) {
        return false;
    }
    return areaHeight(obj->coords) > areaWidth(obj->coords);
}

lv_area_t sliderTrack(const lv_obj_t* obj)
{
    // Drawing and pointer mapping both use this track: the object's box shrunk by the main part's
    // four paddings.
    return lv_area_t{obj->coords.x1 + styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_LEFT),
                     obj->coords.y1 + styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_TOP),
                     obj->coords.x2 - styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_RIGHT),
                     obj->coords.y2 - styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_BOTTOM)};
}

float sliderRatio(const SliderData& s)
{
    // An empty or inverted range gives 0 rather than dividing by zero; value 30 in 0..60 gives
    // 0.5.
    return s.max > s.min ? float(s.value - s.min) / float(s.max - s.min) : 0.0f;
}

void sliderDraw(lv_obj_t* obj, DrawContext& ctx)
{
    auto* s = dataOf<SliderData>(obj, sliderClass);
    if (!s) {
        return;
    }
    lv_area_t track = sliderTrack(obj);
    bool vertical = sliderVertical(obj, *s);
    float ratio = sliderRatio(*s);
    lv_area_t ind = track;
    int32_t knobX;
    int32_t knobY;
    if (vertical) {
        // Filled from the bottom: for a track 100 high at ratio 0.25, y1 = y2 - 25 + 1, so rows
        // y1..y2 are 25 rows.
        ind.y1 = track.y2 - int32_t(std::lround(ratio * areaHeight(track))) + 1;
        knobX = track.x1 + areaWidth(track) / 2;
        knobY = ind.y1;
    } else {
        ind.x2 = track.x1 + int32_t(std::lround(ratio * areaWidth(track))) - 1;
        knobX = ind.x2 + 1;
        knobY = track.y1 + areaHeight(track) / 2;
    }
    // At ratio 0 the indicator has no pixels and is skipped, but the knob is still drawn.
    if (ind.x2 >= ind.x1 && ind.y2 >= ind.y1) {
        drawPartBox(obj, LV_PART_INDICATOR, ind, ctx);
    }
    int32_t thickness = vertical ? areaWidth(track) : areaHeight(track);
    int32_t kw = styleNum(obj, LV_PART_KNOB, LV_STYLE_WIDTH);
    int32_t kh = styleNum(obj, LV_PART_KNOB, LV_STYLE_HEIGHT);
    // A content or percentage knob size falls back to the track thickness plus the knob's own
    // paddings.
    if (kw == LV_SIZE_CONTENT || LV_COORD_IS_PCT(kw)) {
        kw = thickness + styleNum(obj, LV_PART_KNOB, LV_STYLE_PAD_LEFT)
            + styleNum(obj, LV_PART_KNOB, LV_STYLE_PAD_RIGHT);
    }
    if (kh == LV_SIZE_CONTENT || LV_COORD_IS_PCT(kh)) {
        kh = thickness + styleNum(obj, LV_PART_KNOB, LV_STYLE_PAD_TOP)
            + styleNum(obj, LV_PART_KNOB, LV_STYLE_PAD_BOTTOM);
    }
    // Centred on the knob point and exactly kw by kh pixels: kw 21 at knobX 50 gives x1 40 and x2
    // 60.
    lv_area_t knob{knobX - kw / 2, knobY - kh / 2, knobX - kw / 2 + kw - 1, knobY - kh / 2 + kh - 1};
    drawPartBox(obj, LV_PART_KNOB, knob, ctx);
}

void sliderEvent(const ObjClass* cls, lv_event_t* e)
{
    eventBase(cls, e);
    lv_obj_t* obj = eventTarget(e);
    auto* s = dataOf<SliderData>(obj, sliderClass);
    if (!s) {
        return;
    }
    if (e->code == LV_EVENT_RELEASED || e->code == LV_EVENT_PRESS_LOST) {
        s->dragged = false;
        return;
    }
    if ((e->code != LV_EVENT_PRESSED && e->code != LV_EVENT_PRESSING) || !e->indev) {
        return;
    }
    s->dragged = true;
    lv_point_t p;
    lv_indev_get_point(e->indev, &p);
    lv_area_t track = sliderTrack(obj);
    float ratio;
    if (sliderVertical(obj, *s)) {
        // Vertical values grow upward, so the distance is measured from the track bottom; a
        // pointer beyond either end is clamped to 0 or 1 below.
        ratio = areaHeight(track) > 0 ? float(track.y2 - p.y) / areaHeight(track) : 0.0f;
    } else {
        ratio = areaWidth(track) > 0 ? float(p.x - track.x1) / areaWidth(track) : 0.0f;
    }
    ratio = std::clamp(ratio, 0.0f, 1.0f);
    // A pointer 50 px into a 200 px track over 0..100 gives 0.25 and value 25; when setValue
    // returns false there is no redraw and no event.
    if (!s->setValue(s->min + int32_t(std::lround(ratio * float(s->max - s->min))))) {
        return;
    }
    invalidateObject(obj);
    sendEvent(obj, LV_EVENT_VALUE_CHANGED, nullptr, e->indev);
}

SliderData* slider(const lv_obj_t* obj)
{
    // The cast is needed because dataOf takes a mutable object and the getters receive a const
    // one.
    return dataOf<SliderData>(const_cast<lv_obj_t*>(obj), sliderClass);
}

} // namespace

// Derives from objClass, builds SliderData on creation and routes events and drawing to
// sliderEvent and sliderDraw.
const ObjClass sliderClass{
    &objClass, constructData<SliderData>, nullptr, sliderEvent, "lv_slider", 260, 13, kBaseFlags, sliderDraw, nullptr};

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

lv_obj_t* lv_slider_create(lv_obj_t* parent)
{
    return createObject(&sliderClass, parent);
}

void lv_slider_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t)
{
    if (auto* s = slider(obj)) {
        if (s->setValue(value)) {
            invalidateObject(obj);
        }
    }
}

void lv_slider_set_range(lv_obj_t* obj, int32_t min, int32_t max)
{
    if (auto* s = slider(obj)) {
        s->setBounds(min, max);
        invalidateObject(obj);
    }
}

void lv_slider_set_mode(lv_obj_t* obj, lv_slider_mode_t mode)
{
    if (auto* s = slider(obj)) {
        s->mode = mode;
    }
}

int32_t lv_slider_get_value(const lv_obj_t* obj)
{
    const auto* s = slider(obj);
    return s ? s->value : 0;
}

int32_t lv_slider_get_min_value(const lv_obj_t* obj)
{
    const auto* s = slider(obj);
    return s ? s->min : 0;
}

int32_t lv_slider_get_max_value(const lv_obj_t* obj)
{
    const auto* s = slider(obj);
    return s ? s->max : 0;
}

bool lv_slider_is_dragged(const lv_obj_t* obj)
{
    const auto* s = slider(obj);
    return s && s->dragged;
}

void lv_slider_set_orientation(lv_obj_t* obj, lv_slider_orientation_t orientation)
{
    if (auto* s = slider(obj)) {
        s->orientation = orientation;
        invalidateObject(obj);
    }
}

lv_slider_orientation_t lv_slider_get_orientation(lv_obj_t* obj)
{
    const auto* s = slider(obj);
    return s ? s->orientation : lv_slider_orientation_t(LV_SLIDER_ORIENTATION_AUTO);
}

} // extern "C"
