/*
 * Implements the label widget. The class record ties LabelData to a draw callback and a self-size
 * callback, and C entry points create labels and change their text. Setting new text stores a
 * copy, marks the layout dirty and invalidates the object. The next layout pass then measures the
 * label through labelSelfSize, and the next draw lays the text out again into the data's block
 * before drawing it, clipped to the object's box.
 */
#include "Label.hpp"

#include "Widget.hpp"

#include <cstdarg>
#include <cstdio>

namespace Toolkit {

namespace {

lv_text_align_t textAlignOf(const lv_obj_t* obj)
{
    return static_cast<lv_text_align_t>(styleNum(obj, LV_PART_MAIN, LV_STYLE_TEXT_ALIGN));
}

int32_t labelWrapWidth(const lv_obj_t* obj, int32_t contentWidth)
{
    // A label sized by its content is measured and drawn unwrapped (-1); otherwise it wraps at the
    // width it is given, so a 200 px content box wraps at 200.
    return styleNum(obj, LV_PART_MAIN, LV_STYLE_WIDTH) == LV_SIZE_CONTENT ? -1 : contentWidth;
}

lv_point_t labelSelfSize(lv_obj_t* obj, int32_t contentWidth)
{
    const auto* d = dataOf<LabelData>(obj, labelClass);
    if (!d) {
        return {0, 0};
    }
    return measureText(d->text.c_str(), fontOf(obj), styleNum(obj, LV_PART_MAIN, LV_STYLE_TEXT_LETTER_SPACE),
                       styleNum(obj, LV_PART_MAIN, LV_STYLE_TEXT_LINE_SPACE), labelWrapWidth(obj, contentWidth));
}

void labelDraw(lv_obj_t* obj, DrawContext& ctx)
{
    auto* d = dataOf<LabelData>(obj, labelClass);
    if (!d) {
        return;
    }
    lv_area_t area = contentArea(obj);
    // The block is rebuilt on every draw from the current content width, before the clip test, so
    // it follows the latest layout even when nothing ends up visible.
    renderText(d->block, d->text.c_str(), fontOf(obj), labelWrapWidth(obj, areaWidth(area)),
               styleNum(obj, LV_PART_MAIN, LV_STYLE_TEXT_LETTER_SPACE),
               styleNum(obj, LV_PART_MAIN, LV_STYLE_TEXT_LINE_SPACE));
    DrawContext clipped = ctx;
    // Drawing is limited to the overlap of the incoming clip and the object's box; with no overlap
    // nothing is drawn.
    if (!intersect(ctx.clip, obj->coords, clipped.clip)) {
        return;
    }
    drawText(clipped, d->block, area, textAlignOf(obj), styleColor(obj, LV_PART_MAIN, LV_STYLE_TEXT_COLOR),
             textOpaOf(obj));
}

} // namespace

// Labels derive from the base object, take LV_SIZE_CONTENT in both size entries, and drop the
// clickable flag from the base flags.
const ObjClass labelClass{&objClass,       constructData<LabelData>,
                          nullptr,         nullptr,
                          "lv_label",      LV_SIZE_CONTENT,
                          LV_SIZE_CONTENT, kBaseFlags & ~LV_OBJ_FLAG_CLICKABLE,
                          labelDraw,       labelSelfSize};

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

lv_obj_t* lv_label_create(lv_obj_t* parent)
{
    return createObject(&labelClass, parent);
}

void lv_label_set_text(lv_obj_t* obj, const char* text)
{
    auto* d = dataOf<LabelData>(obj, labelClass);
    if (!d) {
        return;
    }
    // Unchanged text skips the layout mark and redraw. A null text keeps the stored string but
    // still marks the layout and invalidates the object.
    if (text && d->text == text) {
        return;
    }
    if (text) {
        d->text = text;
    }
    markLayoutDirty(obj);
    invalidateObject(obj);
}

void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...)
{
    if (!fmt) {
        return;
    }
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // The first call only measures, using a copy because a va_list can't be reused after
    // vsnprintf; the second writes n characters plus the terminator into the string. A format
    // error (negative n) yields empty text, which still replaces the old one.
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) {
        std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    }
    va_end(args);
    lv_label_set_text(obj, text.c_str());
}

void lv_label_set_text_static(lv_obj_t* obj, const char* text)
{
    // The text is copied into the label's string, so the caller's buffer isn't kept.
    lv_label_set_text(obj, text);
}

char* lv_label_get_text(const lv_obj_t* obj)
{
    auto* d = dataOf<LabelData>(const_cast<lv_obj_t*>(obj), labelClass);
    // Returns the stored string's own buffer, which stays valid until the text changes; null for a
    // non-label.
    return d ? d->text.data() : nullptr;
}

void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t)
{
    markLayoutDirty(obj);
}

} // extern "C"
