// Position, size and alignment setters.

#include "Internal.hpp"

#include <algorithm>

namespace Toolkit {

namespace {

// Where an aligned object sits along one axis of its base: at its start, middle
// or end inside it, or just before or after it outside.
enum class Place : uint8_t { Start, Mid, End, Before, After };

// One row of kAlignments, giving for an align value where the object sits along x and along y.
struct Alignment {
    lv_align_t align;
    Place x;
    Place y;
};

// TOP_LEFT and any value not listed fall through to alignment()'s Start, Start default.
constexpr Alignment kAlignments[] = {
    {LV_ALIGN_TOP_MID, Place::Mid, Place::Start},          {LV_ALIGN_TOP_RIGHT, Place::End, Place::Start},
    {LV_ALIGN_BOTTOM_LEFT, Place::Start, Place::End},      {LV_ALIGN_BOTTOM_MID, Place::Mid, Place::End},
    {LV_ALIGN_BOTTOM_RIGHT, Place::End, Place::End},       {LV_ALIGN_LEFT_MID, Place::Start, Place::Mid},
    {LV_ALIGN_RIGHT_MID, Place::End, Place::Mid},          {LV_ALIGN_CENTER, Place::Mid, Place::Mid},
    {LV_ALIGN_OUT_TOP_LEFT, Place::Start, Place::Before},  {LV_ALIGN_OUT_TOP_MID, Place::Mid, Place::Before},
    {LV_ALIGN_OUT_TOP_RIGHT, Place::End, Place::Before},   {LV_ALIGN_OUT_BOTTOM_LEFT, Place::Start, Place::After},
    {LV_ALIGN_OUT_BOTTOM_MID, Place::Mid, Place::After},   {LV_ALIGN_OUT_BOTTOM_RIGHT, Place::End, Place::After},
    {LV_ALIGN_OUT_LEFT_TOP, Place::Before, Place::Start},  {LV_ALIGN_OUT_LEFT_MID, Place::Before, Place::Mid},
    {LV_ALIGN_OUT_LEFT_BOTTOM, Place::Before, Place::End}, {LV_ALIGN_OUT_RIGHT_TOP, Place::After, Place::Start},
    {LV_ALIGN_OUT_RIGHT_MID, Place::After, Place::Mid},    {LV_ALIGN_OUT_RIGHT_BOTTOM, Place::After, Place::End},
};

// Top left (and the default) for an alignment not in the table.
Alignment alignment(lv_align_t align)
{
    for (const Alignment& a : kAlignments) {
        if (a.align == align) {
            return a;
        }
    }
    return Alignment{align, Place::Start, Place::Start};
}

int32_t alignedOffset(Place place, int32_t baseLength, int32_t length)
{
    switch (place) {
    case Place::Mid:
        // Each length is halved separately. For example, base 101 and length 20 give 50 - 10 = 40.
        return baseLength / 2 - length / 2;
    case Place::End:
        return baseLength - length;
    case Place::Before:
        // The object's far edge meets the base's start. For example, length 30 gives -30; After
        // starts right past the base's end.
        return -length;
    case Place::After:
        return baseLength;
    default:
        return 0;
    }
}

} // namespace

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y)
{
    lv_obj_set_style_x(obj, x, 0);
    lv_obj_set_style_y(obj, y, 0);
}

void lv_obj_set_x(lv_obj_t* obj, int32_t x)
{
    lv_obj_set_style_x(obj, x, 0);
}

void lv_obj_set_y(lv_obj_t* obj, int32_t y)
{
    lv_obj_set_style_y(obj, y, 0);
}

void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h)
{
    lv_obj_set_style_width(obj, w, 0);
    lv_obj_set_style_height(obj, h, 0);
}

void lv_obj_set_width(lv_obj_t* obj, int32_t w)
{
    lv_obj_set_style_width(obj, w, 0);
}

void lv_obj_set_height(lv_obj_t* obj, int32_t h)
{
    lv_obj_set_style_height(obj, h, 0);
}

void lv_obj_set_content_width(lv_obj_t* obj, int32_t w)
{
    if (obj) {
        // For example, content width 100 with spaceLeft 10 and spaceRight 5 sets the width to 115.
        lv_obj_set_width(obj, w + spaceLeft(obj) + spaceRight(obj));
    }
}

void lv_obj_set_content_height(lv_obj_t* obj, int32_t h)
{
    if (obj) {
        lv_obj_set_height(obj, h + spaceTop(obj) + spaceBottom(obj));
    }
}

void lv_obj_set_align(lv_obj_t* obj, lv_align_t align)
{
    lv_obj_set_style_align(obj, align, 0);
}

void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs)
{
    // Stores the alignment, then x_ofs and y_ofs as the style x and y.
    lv_obj_set_style_align(obj, align, 0);
    lv_obj_set_pos(obj, x_ofs, y_ofs);
}

void lv_obj_center(lv_obj_t* obj)
{
    lv_obj_align(obj, LV_ALIGN_CENTER, 0, 0);
}

void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs, int32_t y_ofs)
{
    // Only objects with a parent can be aligned this way; screens return untouched.
    if (!obj || !obj->parent) {
        return;
    }
    // Both objects are laid out first so their coords are current. The result is a fixed TOP_LEFT
    // position computed once, so later moves of base do not carry obj along.
    lv_obj_update_layout(obj);
    if (!base) {
        base = obj->parent;
    }
    lv_obj_update_layout(base);
    int32_t x = alignedOffset(alignment(align).x, areaWidth(base->coords), areaWidth(obj->coords));
    int32_t y = alignedOffset(alignment(align).y, areaHeight(base->coords), areaHeight(obj->coords));
    const lv_obj_t* parent = obj->parent;
    // The offset is moved from base's frame into the parent's content frame. For example,
    // OUT_RIGHT_MID with base width 50 at x1 140, parent x1 100 and spaceLeft 10 gives x = 50 + 0
    // + 140 - 100 - 10 = 80.
    x += x_ofs + base->coords.x1 - parent->coords.x1 - spaceLeft(parent);
    y += y_ofs + base->coords.y1 - parent->coords.y1 - spaceTop(parent);
    lv_obj_set_style_align(obj, LV_ALIGN_TOP_LEFT, 0);
    lv_obj_set_pos(obj, x, y);
}

} // extern "C"
