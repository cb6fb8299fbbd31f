// The widgets: label, button, line, drop-down (with its popup list), arc and slider.

#include "Internal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Toolkit {

namespace {

constexpr uint32_t kBaseFlags = LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_CLICK_FOCUSABLE | LV_OBJ_FLAG_SCROLL_ELASTIC |
                                LV_OBJ_FLAG_SCROLL_MOMENTUM | LV_OBJ_FLAG_SCROLL_WITH_ARROW | LV_OBJ_FLAG_SNAPPABLE;

template <typename T> T* dataOf(lv_obj_t* obj, ClassId id)
{
    if (!obj || obj->cls->id != id || !obj->ext) return nullptr;
    return static_cast<T*>(obj->ext.get());
}

template <typename T> const T* dataOf(const lv_obj_t* obj, ClassId id)
{
    return dataOf<T>(const_cast<lv_obj_t*>(obj), id);
}

lv_area_t contentArea(const lv_obj_t* obj)
{
    return lv_area_t{obj->coords.x1 + spaceLeft(obj), obj->coords.y1 + spaceTop(obj), obj->coords.x2 - spaceRight(obj),
                     obj->coords.y2 - spaceBottom(obj)};
}

const lv_font_t* fontOf(const lv_obj_t* obj, lv_part_t part = LV_PART_MAIN)
{
    const auto* f = static_cast<const lv_font_t*>(styleGet(obj, part, LV_STYLE_TEXT_FONT).ptr);
    return f ? f : defaultFont();
}

lv_text_align_t textAlignOf(const lv_obj_t* obj)
{
    return static_cast<lv_text_align_t>(styleNum(obj, LV_PART_MAIN, LV_STYLE_TEXT_ALIGN));
}

lv_opa_t textOpaOf(const lv_obj_t* obj, lv_part_t part = LV_PART_MAIN)
{
    return static_cast<lv_opa_t>(styleNum(obj, part, LV_STYLE_TEXT_OPA));
}

// ------------------------------------------------------------------ label

struct LabelData : WidgetData {
    std::string text = "Text";
    TextBlock block;
};

int32_t labelWrapWidth(const lv_obj_t* obj, int32_t contentWidth)
{
    return styleNum(obj, LV_PART_MAIN, LV_STYLE_WIDTH) == LV_SIZE_CONTENT ? -1 : contentWidth;
}

lv_point_t labelSelfSize(lv_obj_t* obj, int32_t contentWidth)
{
    const auto* d = dataOf<LabelData>(obj, ClassId::Label);
    if (!d) return {0, 0};
    return measureText(d->text.c_str(), fontOf(obj), styleNum(obj, LV_PART_MAIN, LV_STYLE_TEXT_LINE_SPACE),
                       labelWrapWidth(obj, contentWidth));
}

void labelDraw(lv_obj_t* obj, DrawContext& ctx)
{
    auto* d = dataOf<LabelData>(obj, ClassId::Label);
    if (!d) return;
    lv_area_t area = contentArea(obj);
    renderText(d->block, d->text.c_str(), fontOf(obj), labelWrapWidth(obj, areaWidth(area)),
               styleNum(obj, LV_PART_MAIN, LV_STYLE_TEXT_LINE_SPACE));
    DrawContext clipped = ctx;
    if (!intersect(ctx.clip, obj->coords, clipped.clip)) return;
    drawText(clipped, d->block, area, textAlignOf(obj), styleColor(obj, LV_PART_MAIN, LV_STYLE_TEXT_COLOR),
             textOpaOf(obj));
}

const ObjClass labelClass{ClassId::Label, "lv_label", LV_SIZE_CONTENT, LV_SIZE_CONTENT,
                          kBaseFlags & ~LV_OBJ_FLAG_CLICKABLE, nullptr, labelDraw, labelSelfSize};

const ObjClass buttonClass{ClassId::Button, "lv_button", LV_SIZE_CONTENT, LV_SIZE_CONTENT,
                           kBaseFlags | LV_OBJ_FLAG_SCROLL_ON_FOCUS, nullptr, nullptr, nullptr};

// ------------------------------------------------------------------- line

struct LineData : WidgetData {
    const lv_point_precise_t* points = nullptr;
    uint32_t count = 0;
};

lv_point_t lineSelfSize(lv_obj_t* obj, int32_t)
{
    const auto* d = dataOf<LineData>(obj, ClassId::Line);
    if (!d) return {0, 0};
    int32_t w = 0, h = 0;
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
    if (!d || d->count < 2) return;
    int32_t width = styleNum(obj, LV_PART_MAIN, LV_STYLE_LINE_WIDTH);
    lv_color_t color = styleColor(obj, LV_PART_MAIN, LV_STYLE_LINE_COLOR);
    auto opa = static_cast<lv_opa_t>(styleNum(obj, LV_PART_MAIN, LV_STYLE_LINE_OPA));
    bool rounded = styleNum(obj, LV_PART_MAIN, LV_STYLE_LINE_ROUNDED) != 0;
    float ox = float(obj->coords.x1), oy = float(obj->coords.y1);
    for (uint32_t i = 0; i + 1 < d->count; ++i)
        drawLine(ctx, ox + d->points[i].x, oy + d->points[i].y, ox + d->points[i + 1].x, oy + d->points[i + 1].y, width,
                 color, opa, rounded);
}

const ObjClass lineClass{ClassId::Line, "lv_line", LV_SIZE_CONTENT, LV_SIZE_CONTENT,
                         kBaseFlags & ~LV_OBJ_FLAG_CLICKABLE, nullptr, lineDraw, lineSelfSize};

// --------------------------------------------------------------- dropdown

struct DropdownData : WidgetData {
    std::string options = "Option 1\nOption 2\nOption 3";
    uint32_t selected = 0;
    lv_obj_t* list = nullptr;
    std::string fixedText;
    bool hasFixedText = false;
    TextBlock block;
    ~DropdownData() override
    {
        if (isLive(list)) lv_obj_delete(list);
    }
};

struct DropdownListData : WidgetData {
    lv_obj_t* dropdown = nullptr;
    TextBlock block;
};

std::vector<lv_obj_t*>& openDropdowns()
{
    static std::vector<lv_obj_t*> open;
    return open;
}

std::vector<std::string> optionList(const std::string& options)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t nl = options.find('\n', start);
        out.push_back(options.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

uint32_t optionCount(const std::string& options)
{
    return options.empty() ? 0 : static_cast<uint32_t>(std::count(options.begin(), options.end(), '\n') + 1);
}

std::string selectedText(const DropdownData& d)
{
    if (d.hasFixedText) return d.fixedText;
    auto opts = optionList(d.options);
    return d.selected < opts.size() && !d.options.empty() ? opts[d.selected] : std::string();
}

lv_point_t dropdownSelfSize(lv_obj_t* obj, int32_t)
{
    return {0, lv_font_get_line_height(fontOf(obj))};
}

void dropdownDraw(lv_obj_t* obj, DrawContext& ctx)
{
    auto* d = dataOf<DropdownData>(obj, ClassId::Dropdown);
    if (!d) return;
    lv_area_t area = contentArea(obj);
    const lv_font_t* font = fontOf(obj);
    renderText(d->block, selectedText(*d).c_str(), font, -1, 0);
    // The text is centred in the box inside the border, so that a low drop-down still shows it whole.
    int32_t border = styleNum(obj, LV_PART_MAIN, LV_STYLE_BORDER_WIDTH);
    lv_area_t inner{obj->coords.x1 + border, obj->coords.y1 + border, obj->coords.x2 - border, obj->coords.y2 - border};
    lv_area_t textArea = area;
    textArea.y1 = inner.y1 + (areaHeight(inner) - d->block.lineHeight) / 2;
    DrawContext clipped = ctx;
    if (!intersect(ctx.clip, inner, clipped.clip)) return;
    lv_color_t color = styleColor(obj, LV_PART_MAIN, LV_STYLE_TEXT_COLOR);
    drawText(clipped, d->block, textArea, LV_TEXT_ALIGN_LEFT, color, textOpaOf(obj));
    // The arrow at the right end.
    float s = std::max(3.0f, d->block.lineHeight / 4.0f);
    float cx = area.x2 - s, cy = inner.y1 + areaHeight(inner) / 2.0f;
    drawLine(ctx, cx - s, cy - s / 2, cx, cy + s / 2, 2, color, textOpaOf(obj), true);
    drawLine(ctx, cx, cy + s / 2, cx + s, cy - s / 2, 2, color, textOpaOf(obj), true);
}

lv_point_t dropdownListSelfSize(lv_obj_t* obj, int32_t)
{
    const auto* l = dataOf<DropdownListData>(obj, ClassId::DropdownList);
    if (!l || !isLive(l->dropdown)) return {0, 0};
    const auto* d = dataOf<DropdownData>(l->dropdown, ClassId::Dropdown);
    auto n = static_cast<int32_t>(d ? optionCount(d->options) : 0);
    return {0, n * lv_font_get_line_height(fontOf(obj))};
}

void dropdownListDraw(lv_obj_t* obj, DrawContext& ctx)
{
    auto* l = dataOf<DropdownListData>(obj, ClassId::DropdownList);
    if (!l || !isLive(l->dropdown)) return;
    auto* d = dataOf<DropdownData>(l->dropdown, ClassId::Dropdown);
    if (!d) return;
    lv_area_t area = contentArea(obj);
    const lv_font_t* font = fontOf(obj);
    renderText(l->block, d->options.c_str(), font, -1, 0);
    int32_t lh = l->block.lineHeight;
    DrawContext clipped = ctx;
    if (!intersect(ctx.clip, obj->coords, clipped.clip)) return;
    lv_area_t sel{obj->coords.x1 + 1, area.y1 + int32_t(d->selected) * lh, obj->coords.x2 - 1,
                  area.y1 + int32_t(d->selected + 1) * lh - 1};
    drawPartBox(obj, LV_PART_SELECTED, sel, clipped);
    int32_t y = area.y1;
    for (size_t i = 0; i < l->block.lines.size(); ++i) {
        lv_part_t part = i == d->selected ? LV_PART_SELECTED : LV_PART_MAIN;
        const TextLine& line = l->block.lines[i];
        drawMask(clipped, area.x1, y, line.width, line.height, line.alpha.data(),
                 styleColor(obj, part, LV_STYLE_TEXT_COLOR), textOpaOf(obj, part));
        y += lh;
    }
}

void dropdownChoose(lv_obj_t* list, const lv_point_t& point)
{
    auto* l = dataOf<DropdownListData>(list, ClassId::DropdownList);
    if (!l || !isLive(l->dropdown)) return;
    lv_obj_t* dropdown = l->dropdown;
    auto* d = dataOf<DropdownData>(dropdown, ClassId::Dropdown);
    uint32_t n = optionCount(d->options);
    int32_t lh = lv_font_get_line_height(fontOf(list));
    int32_t rel = point.y - (list->coords.y1 + spaceTop(list));
    if (n == 0 || lh <= 0 || rel < 0) return;
    uint32_t index = std::min<uint32_t>(n - 1, static_cast<uint32_t>(rel / lh));
    d->selected = index;
    lv_dropdown_close(dropdown);
    invalidateObject(dropdown);
    uint32_t id = index;
    sendEvent(dropdown, LV_EVENT_VALUE_CHANGED, &id, nullptr);
}

void dropdownListEvent(lv_obj_t* obj, lv_event_t* e)
{
    if (e->code != LV_EVENT_CLICKED || !e->indev) return;
    lv_point_t p;
    lv_indev_get_point(e->indev, &p);
    dropdownChoose(obj, p);
}

void dropdownEvent(lv_obj_t* obj, lv_event_t* e)
{
    if (e->code != LV_EVENT_CLICKED) return;
    if (lv_dropdown_is_open(obj)) lv_dropdown_close(obj);
    else lv_dropdown_open(obj);
}

const ObjClass dropdownClass{ClassId::Dropdown, "lv_dropdown", 130, LV_SIZE_CONTENT, kBaseFlags, dropdownEvent,
                             dropdownDraw, dropdownSelfSize};
const ObjClass dropdownListClass{ClassId::DropdownList, "lv_dropdown_list", 130, LV_SIZE_CONTENT, kBaseFlags,
                                 dropdownListEvent, dropdownListDraw, dropdownListSelfSize};

// -------------------------------------------------------------------- arc

struct ArcData : WidgetData {
    int32_t min = 0, max = 100, value = 0;
    float bgStart = 135, bgEnd = 45, indStart = 135, indEnd = 135;
    int32_t rotation = 0;
    lv_arc_mode_t mode = LV_ARC_MODE_NORMAL;
};

float bgSpan(const ArcData& a)
{
    float span = a.bgEnd - a.bgStart;
    if (span < 0) span += 360;
    return span;
}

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

void arcCenter(const lv_obj_t* obj, float& cx, float& cy, float& r)
{
    int32_t l = styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_LEFT), rt = styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_RIGHT);
    int32_t t = styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_TOP), b = styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_BOTTOM);
    int32_t ri = std::min(areaWidth(obj->coords) - l - rt, areaHeight(obj->coords) - t - b) / 2;
    r = float(std::max(0, ri));
    cx = obj->coords.x1 + l + r;
    cy = obj->coords.y1 + t + r;
}

float arcKnobAngle(const ArcData& a)
{
    float angle = a.mode == LV_ARC_MODE_REVERSE ? a.indStart : a.indEnd;
    return float(a.rotation) + angle;
}

void arcDraw(lv_obj_t* obj, DrawContext& ctx)
{
    auto* a = dataOf<ArcData>(obj, ClassId::Arc);
    if (!a) return;
    float cx, cy, r;
    arcCenter(obj, cx, cy, r);
    auto rounded = [&](lv_part_t p) { return styleNum(obj, p, LV_STYLE_ARC_ROUNDED) != 0; };
    int32_t mainW = styleNum(obj, LV_PART_MAIN, LV_STYLE_ARC_WIDTH);
    float bgEnd = a->bgStart + bgSpan(*a);
    if (bgSpan(*a) == 0 && a->bgEnd != a->bgStart) bgEnd = a->bgStart + 360;
    if (a->bgEnd - a->bgStart >= 360) bgEnd = a->bgStart + 360;
    drawArc(ctx, cx, cy, r, mainW, a->rotation + a->bgStart, a->rotation + bgEnd,
            styleColor(obj, LV_PART_MAIN, LV_STYLE_ARC_COLOR),
            static_cast<lv_opa_t>(styleNum(obj, LV_PART_MAIN, LV_STYLE_ARC_OPA)), rounded(LV_PART_MAIN));
    int32_t indPad = std::max({styleNum(obj, LV_PART_INDICATOR, LV_STYLE_PAD_LEFT),
                               styleNum(obj, LV_PART_INDICATOR, LV_STYLE_PAD_TOP)});
    int32_t indW = styleNum(obj, LV_PART_INDICATOR, LV_STYLE_ARC_WIDTH);
    float indR = r - indPad;
    float indEnd = a->indEnd;
    if (a->indEnd - a->indStart >= 360) indEnd = a->indStart + 360;
    if (a->indEnd != a->indStart)
        drawArc(ctx, cx, cy, indR, indW, a->rotation + a->indStart, a->rotation + indEnd,
                styleColor(obj, LV_PART_INDICATOR, LV_STYLE_ARC_COLOR),
                static_cast<lv_opa_t>(styleNum(obj, LV_PART_INDICATOR, LV_STYLE_ARC_OPA)), rounded(LV_PART_INDICATOR));
    // The knob sits on the indicator's middle line at the value.
    float rad = arcKnobAngle(*a) * 0.0174532925f;
    float kr = indR - indW / 2.0f;
    float kx = cx + std::cos(rad) * kr, ky = cy + std::sin(rad) * kr;
    int32_t half = indW / 2;
    lv_area_t knob{int32_t(kx) - half - styleNum(obj, LV_PART_KNOB, LV_STYLE_PAD_LEFT),
                   int32_t(ky) - half - styleNum(obj, LV_PART_KNOB, LV_STYLE_PAD_TOP),
                   int32_t(kx) + half + styleNum(obj, LV_PART_KNOB, LV_STYLE_PAD_RIGHT),
                   int32_t(ky) + half + styleNum(obj, LV_PART_KNOB, LV_STYLE_PAD_BOTTOM)};
    drawPartBox(obj, LV_PART_KNOB, knob, ctx);
}

const ObjClass arcClass{ClassId::Arc, "lv_arc", 130, 130, kBaseFlags, nullptr, arcDraw, nullptr};

// ----------------------------------------------------------------- slider

struct SliderData : WidgetData {
    int32_t min = 0, max = 100, value = 0;
    lv_slider_orientation_t orientation = LV_SLIDER_ORIENTATION_AUTO;
    lv_slider_mode_t mode = LV_SLIDER_MODE_NORMAL;
    bool dragged = false;
};

bool sliderVertical(const lv_obj_t* obj, const SliderData& s)
{
    if (s.orientation == LV_SLIDER_ORIENTATION_VERTICAL) return true;
    if (s.orientation == LV_SLIDER_ORIENTATION_HORIZONTAL) return false;
    return areaHeight(obj->coords) > areaWidth(obj->coords);
}

lv_area_t sliderTrack(const lv_obj_t* obj)
{
    return lv_area_t{obj->coords.x1 + styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_LEFT),
                     obj->coords.y1 + styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_TOP),
                     obj->coords.x2 - styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_RIGHT),
                     obj->coords.y2 - styleNum(obj, LV_PART_MAIN, LV_STYLE_PAD_BOTTOM)};
}

float sliderRatio(const SliderData& s)
{
    return s.max > s.min ? float(s.value - s.min) / float(s.max - s.min) : 0.0f;
}

void sliderDraw(lv_obj_t* obj, DrawContext& ctx)
{
    auto* s = dataOf<SliderData>(obj, ClassId::Slider);
    if (!s) return;
    lv_area_t track = sliderTrack(obj);
    bool vertical = sliderVertical(obj, *s);
    float ratio = sliderRatio(*s);
    lv_area_t ind = track;
    int32_t knobX, knobY;
    if (vertical) {
        ind.y1 = track.y2 - int32_t(std::lround(ratio * areaHeight(track))) + 1;
        knobX = track.x1 + areaWidth(track) / 2;
        knobY = ind.y1;
    } else {
        ind.x2 = track.x1 + int32_t(std::lround(ratio * areaWidth(track))) - 1;
        knobX = ind.x2 + 1;
        knobY = track.y1 + areaHeight(track) / 2;
    }
    if (ind.x2 >= ind.x1 && ind.y2 >= ind.y1) drawPartBox(obj, LV_PART_INDICATOR, ind, ctx);
    int32_t thickness = vertical ? areaWidth(track) : areaHeight(track);
    int32_t kw = styleNum(obj, LV_PART_KNOB, LV_STYLE_WIDTH), kh = styleNum(obj, LV_PART_KNOB, LV_STYLE_HEIGHT);
    if (kw == LV_SIZE_CONTENT || LV_COORD_IS_PCT(kw))
        kw = thickness + styleNum(obj, LV_PART_KNOB, LV_STYLE_PAD_LEFT) + styleNum(obj, LV_PART_KNOB, LV_STYLE_PAD_RIGHT);
    if (kh == LV_SIZE_CONTENT || LV_COORD_IS_PCT(kh))
        kh = thickness + styleNum(obj, LV_PART_KNOB, LV_STYLE_PAD_TOP) + styleNum(obj, LV_PART_KNOB, LV_STYLE_PAD_BOTTOM);
    lv_area_t knob{knobX - kw / 2, knobY - kh / 2, knobX - kw / 2 + kw - 1, knobY - kh / 2 + kh - 1};
    drawPartBox(obj, LV_PART_KNOB, knob, ctx);
}

void sliderEvent(lv_obj_t* obj, lv_event_t* e)
{
    auto* s = dataOf<SliderData>(obj, ClassId::Slider);
    if (!s) return;
    if (e->code == LV_EVENT_RELEASED || e->code == LV_EVENT_PRESS_LOST) {
        s->dragged = false;
        return;
    }
    if ((e->code != LV_EVENT_PRESSED && e->code != LV_EVENT_PRESSING) || !e->indev) return;
    s->dragged = true;
    lv_point_t p;
    lv_indev_get_point(e->indev, &p);
    lv_area_t track = sliderTrack(obj);
    float ratio;
    if (sliderVertical(obj, *s)) ratio = areaHeight(track) > 0 ? float(track.y2 - p.y) / areaHeight(track) : 0.0f;
    else ratio = areaWidth(track) > 0 ? float(p.x - track.x1) / areaWidth(track) : 0.0f;
    ratio = std::clamp(ratio, 0.0f, 1.0f);
    int32_t v = s->min + int32_t(std::lround(ratio * float(s->max - s->min)));
    v = std::clamp(v, s->min, s->max);
    if (v == s->value) return;
    s->value = v;
    invalidateObject(obj);
    sendEvent(obj, LV_EVENT_VALUE_CHANGED, nullptr, e->indev);
}

const ObjClass sliderClass{ClassId::Slider, "lv_slider", 260, 13, kBaseFlags, sliderEvent, sliderDraw, nullptr};

template <typename T> lv_obj_t* createWidget(const ObjClass* cls, lv_obj_t* parent)
{
    lv_obj_t* obj = createObject(cls, parent);
    obj->ext = std::make_unique<T>();
    return obj;
}

} // namespace

std::string& labelText(lv_obj_t* obj)
{
    static std::string none;
    auto* d = dataOf<LabelData>(obj, ClassId::Label);
    return d ? d->text : none;
}

void dropdownPointerPressed(lv_display_t* disp, lv_obj_t* target)
{
    std::vector<lv_obj_t*> open = openDropdowns();
    for (lv_obj_t* dd : open) {
        auto* d = dataOf<DropdownData>(dd, ClassId::Dropdown);
        if (!d || !isLive(d->list)) continue;
        if (displayOf(dd) != disp) continue;
        bool inside = false;
        for (lv_obj_t* o = target; o; o = o->parent)
            if (o == dd || o == d->list) inside = true;
        if (!inside) lv_dropdown_close(dd);
    }
}

} // namespace Toolkit

using namespace Toolkit;

namespace {

ArcData* arc(lv_obj_t* obj)
{
    return dataOf<ArcData>(obj, ClassId::Arc);
}

const ArcData* arc(const lv_obj_t* obj)
{
    return dataOf<ArcData>(obj, ClassId::Arc);
}

float normalizeEnd(float start, float end)
{
    if (end > 360) end -= 360;
    if (end < 0) end += 360;
    (void)start;
    return end;
}

} // namespace
namespace {

SliderData* slider(const lv_obj_t* obj)
{
    return dataOf<SliderData>(const_cast<lv_obj_t*>(obj), ClassId::Slider);
}

} // namespace

extern "C" {

lv_obj_t* lv_label_create(lv_obj_t* parent)
{
    return createWidget<LabelData>(&labelClass, parent);
}

void lv_label_set_text(lv_obj_t* obj, const char* text)
{
    auto* d = dataOf<LabelData>(obj, ClassId::Label);
    if (!d) return;
    if (text && d->text == text) return;
    if (text) d->text = text;
    markLayoutDirty(obj);
    invalidateObject(obj);
}

void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...)
{
    if (!fmt) return;
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    va_end(args);
    lv_label_set_text(obj, text.c_str());
}

void lv_label_set_text_static(lv_obj_t* obj, const char* text)
{
    lv_label_set_text(obj, text);
}

char* lv_label_get_text(const lv_obj_t* obj)
{
    auto* d = dataOf<LabelData>(const_cast<lv_obj_t*>(obj), ClassId::Label);
    return d ? d->text.data() : nullptr;
}

void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t)
{
    markLayoutDirty(obj);
}

lv_obj_t* lv_button_create(lv_obj_t* parent)
{
    return createObject(&buttonClass, parent);
}

lv_obj_t* lv_line_create(lv_obj_t* parent)
{
    return createWidget<LineData>(&lineClass, parent);
}

void lv_line_set_points(lv_obj_t* obj, const lv_point_precise_t points[], uint32_t point_num)
{
    auto* d = dataOf<LineData>(obj, ClassId::Line);
    if (!d) return;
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

lv_obj_t* lv_dropdown_create(lv_obj_t* parent)
{
    return createWidget<DropdownData>(&dropdownClass, parent);
}

void lv_dropdown_set_options(lv_obj_t* obj, const char* options)
{
    auto* d = dataOf<DropdownData>(obj, ClassId::Dropdown);
    if (!d) return;
    d->options = options ? options : "";
    uint32_t n = optionCount(d->options);
    if (d->selected >= n) d->selected = n > 0 ? n - 1 : 0;
    markLayoutDirty(obj);
    invalidateObject(obj);
    if (isLive(d->list)) invalidateObject(d->list);
}

void lv_dropdown_set_options_static(lv_obj_t* obj, const char* options)
{
    lv_dropdown_set_options(obj, options);
}

void lv_dropdown_add_option(lv_obj_t* obj, const char* option, uint32_t pos)
{
    auto* d = dataOf<DropdownData>(obj, ClassId::Dropdown);
    if (!d || !option) return;
    auto opts = d->options.empty() ? std::vector<std::string>{} : optionList(d->options);
    opts.insert(opts.begin() + std::min<size_t>(pos, opts.size()), option);
    std::string joined;
    for (size_t i = 0; i < opts.size(); ++i) joined += (i ? "\n" : "") + opts[i];
    lv_dropdown_set_options(obj, joined.c_str());
}

void lv_dropdown_clear_options(lv_obj_t* obj)
{
    lv_dropdown_set_options(obj, "");
}

const char* lv_dropdown_get_options(const lv_obj_t* obj)
{
    const auto* d = dataOf<DropdownData>(obj, ClassId::Dropdown);
    return d ? d->options.c_str() : "";
}

void lv_dropdown_set_selected(lv_obj_t* obj, uint32_t sel_opt)
{
    auto* d = dataOf<DropdownData>(obj, ClassId::Dropdown);
    if (!d) return;
    uint32_t n = optionCount(d->options);
    d->selected = n == 0 ? 0 : std::min(sel_opt, n - 1);
    invalidateObject(obj);
    if (isLive(d->list)) invalidateObject(d->list);
}

uint32_t lv_dropdown_get_selected(const lv_obj_t* obj)
{
    const auto* d = dataOf<DropdownData>(obj, ClassId::Dropdown);
    return d ? d->selected : 0;
}

uint32_t lv_dropdown_get_option_count(const lv_obj_t* obj)
{
    const auto* d = dataOf<DropdownData>(obj, ClassId::Dropdown);
    return d ? optionCount(d->options) : 0;
}

void lv_dropdown_get_selected_str(const lv_obj_t* obj, char* buf, uint32_t buf_size)
{
    const auto* d = dataOf<DropdownData>(obj, ClassId::Dropdown);
    if (!buf || buf_size == 0) return;
    buf[0] = '\0';
    if (!d || d->options.empty()) return;
    auto opts = optionList(d->options);
    if (d->selected < opts.size()) std::snprintf(buf, buf_size, "%s", opts[d->selected].c_str());
}

int32_t lv_dropdown_get_option_index(lv_obj_t* obj, const char* option)
{
    const auto* d = dataOf<DropdownData>(obj, ClassId::Dropdown);
    if (!d || !option || d->options.empty()) return -1;
    auto opts = optionList(d->options);
    auto it = std::find(opts.begin(), opts.end(), std::string(option));
    return it == opts.end() ? -1 : static_cast<int32_t>(it - opts.begin());
}

void lv_dropdown_set_text(lv_obj_t* obj, const char* text)
{
    auto* d = dataOf<DropdownData>(obj, ClassId::Dropdown);
    if (!d) return;
    d->hasFixedText = text != nullptr;
    d->fixedText = text ? text : "";
    invalidateObject(obj);
}

void lv_dropdown_set_dir(lv_obj_t*, lv_dir_t) {}
void lv_dropdown_set_symbol(lv_obj_t*, const void*) {}

void lv_dropdown_open(lv_obj_t* obj)
{
    auto* d = dataOf<DropdownData>(obj, ClassId::Dropdown);
    if (!d || isLive(d->list)) return;
    lv_display_t* disp = displayOf(obj);
    lv_obj_t* top = disp ? disp->top : nullptr;
    if (!top) return;
    lv_obj_update_layout(obj);
    lv_obj_t* list = createObject(&dropdownListClass, top);
    auto data = std::make_unique<DropdownListData>();
    data->dropdown = obj;
    list->ext = std::move(data);
    d->list = list;
    const lv_font_t* font = fontOf(obj);
    lv_obj_set_style_text_font(list, font, 0);
    int32_t w = areaWidth(obj->coords);
    lv_obj_set_width(list, w);
    lv_obj_update_layout(list);
    int32_t h = areaHeight(list->coords);
    int32_t y = obj->coords.y2 + 1;
    if (y + h > disp->ver && obj->coords.y1 - h >= 0) y = obj->coords.y1 - h;
    lv_obj_set_pos(list, obj->coords.x1, y);
    openDropdowns().push_back(obj);
}

void lv_dropdown_close(lv_obj_t* obj)
{
    auto* d = dataOf<DropdownData>(obj, ClassId::Dropdown);
    if (!d) return;
    std::erase(openDropdowns(), obj);
    if (isLive(d->list)) lv_obj_delete(d->list);
    d->list = nullptr;
}

bool lv_dropdown_is_open(lv_obj_t* obj)
{
    auto* d = dataOf<DropdownData>(obj, ClassId::Dropdown);
    return d && isLive(d->list);
}

lv_obj_t* lv_dropdown_get_list(lv_obj_t* obj)
{
    auto* d = dataOf<DropdownData>(obj, ClassId::Dropdown);
    return d && isLive(d->list) ? d->list : nullptr;
}

lv_obj_t* lv_arc_create(lv_obj_t* parent)
{
    lv_obj_t* obj = createWidget<ArcData>(&arcClass, parent);
    arcValueUpdate(obj, *dataOf<ArcData>(obj, ClassId::Arc));
    return obj;
}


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

void lv_arc_set_bg_angles(lv_obj_t* obj, lv_value_precise_t start, lv_value_precise_t end)
{
    if (auto* a = arc(obj)) {
        a->bgStart = float(start);
        a->bgEnd = normalizeEnd(a->bgStart, float(end));
        arcValueUpdate(obj, *a);
    }
}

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

void lv_arc_set_value(lv_obj_t* obj, int32_t value)
{
    if (auto* a = arc(obj)) {
        a->value = std::clamp(value, std::min(a->min, a->max), std::max(a->min, a->max));
        arcValueUpdate(obj, *a);
    }
}

void lv_arc_set_range(lv_obj_t* obj, int32_t min, int32_t max)
{
    if (auto* a = arc(obj)) {
        a->min = min;
        a->max = max;
        a->value = std::clamp(a->value, std::min(min, max), std::max(min, max));
        arcValueUpdate(obj, *a);
    }
}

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
    if (!a || !obj_to_align) return;
    lv_obj_update_layout(obj);
    float cx, cy, r;
    arcCenter(obj, cx, cy, r);
    int32_t radius = int32_t(r) - styleNum(obj, LV_PART_INDICATOR, LV_STYLE_ARC_WIDTH) / 2 + r_offset;
    // Fixed-point sines of whole degrees (1.0 is 32767), shifted down as LVGL's own trigonometry does.
    auto sine = [](int32_t deg) {
        deg = ((deg % 360) + 360) % 360;
        return int32_t(std::lround(32767.0 * std::sin(deg * 3.14159265358979 / 180.0)));
    };
    auto angle = int32_t(std::lround(arcKnobAngle(*a)));
    int32_t x = (radius * sine(angle + 90)) >> 15;
    int32_t y = (radius * sine(angle)) >> 15;
    lv_obj_align_to(obj_to_align, obj, LV_ALIGN_CENTER, x, y);
}

void lv_arc_rotate_obj_to_angle(const lv_obj_t* obj, lv_obj_t* obj_to_rotate, int32_t r_offset)
{
    const auto* a = arc(obj);
    if (!a || !obj_to_rotate) return;
    lv_arc_align_obj_to_angle(obj, obj_to_rotate, r_offset);
    lv_obj_set_style_transform_rotation(obj_to_rotate, int32_t(std::lround((arcKnobAngle(*a) + 90) * 10)), 0);
}

lv_obj_t* lv_slider_create(lv_obj_t* parent)
{
    return createWidget<SliderData>(&sliderClass, parent);
}


void lv_slider_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t)
{
    if (auto* s = slider(obj)) {
        value = std::clamp(value, std::min(s->min, s->max), std::max(s->min, s->max));
        if (value == s->value) return;
        s->value = value;
        invalidateObject(obj);
    }
}

void lv_slider_set_range(lv_obj_t* obj, int32_t min, int32_t max)
{
    if (auto* s = slider(obj)) {
        s->min = min;
        s->max = max;
        s->value = std::clamp(s->value, std::min(min, max), std::max(min, max));
        invalidateObject(obj);
    }
}

void lv_slider_set_mode(lv_obj_t* obj, lv_slider_mode_t mode)
{
    if (auto* s = slider(obj)) s->mode = mode;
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
