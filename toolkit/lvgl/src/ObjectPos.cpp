// Position, size and alignment setters.

#include "Internal.hpp"

#include <algorithm>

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
    lv_obj_set_style_align(obj, align, 0);
    lv_obj_set_pos(obj, x_ofs, y_ofs);
}

void lv_obj_center(lv_obj_t* obj)
{
    lv_obj_align(obj, LV_ALIGN_CENTER, 0, 0);
}

void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs, int32_t y_ofs)
{
    if (!obj || !obj->parent) {
        return;
    }
    lv_obj_update_layout(obj);
    if (!base) {
        base = obj->parent;
    }
    lv_obj_update_layout(base);
    int32_t bw = areaWidth(base->coords);
    int32_t bh = areaHeight(base->coords);
    int32_t w = areaWidth(obj->coords);
    int32_t h = areaHeight(obj->coords);
    int32_t x = 0;
    int32_t y = 0;
    switch (align) {
    case LV_ALIGN_TOP_MID:
        x = bw / 2 - w / 2;
        break;
    case LV_ALIGN_TOP_RIGHT:
        x = bw - w;
        break;
    case LV_ALIGN_BOTTOM_LEFT:
        y = bh - h;
        break;
    case LV_ALIGN_BOTTOM_MID:
        x = bw / 2 - w / 2;
        y = bh - h;
        break;
    case LV_ALIGN_BOTTOM_RIGHT:
        x = bw - w;
        y = bh - h;
        break;
    case LV_ALIGN_LEFT_MID:
        y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_RIGHT_MID:
        x = bw - w;
        y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_CENTER:
        x = bw / 2 - w / 2;
        y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_OUT_TOP_LEFT:
        y = -h;
        break;
    case LV_ALIGN_OUT_TOP_MID:
        x = bw / 2 - w / 2;
        y = -h;
        break;
    case LV_ALIGN_OUT_TOP_RIGHT:
        x = bw - w;
        y = -h;
        break;
    case LV_ALIGN_OUT_BOTTOM_LEFT:
        y = bh;
        break;
    case LV_ALIGN_OUT_BOTTOM_MID:
        x = bw / 2 - w / 2;
        y = bh;
        break;
    case LV_ALIGN_OUT_BOTTOM_RIGHT:
        x = bw - w;
        y = bh;
        break;
    case LV_ALIGN_OUT_LEFT_TOP:
        x = -w;
        break;
    case LV_ALIGN_OUT_LEFT_MID:
        x = -w;
        y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_OUT_LEFT_BOTTOM:
        x = -w;
        y = bh - h;
        break;
    case LV_ALIGN_OUT_RIGHT_TOP:
        x = bw;
        break;
    case LV_ALIGN_OUT_RIGHT_MID:
        x = bw;
        y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_OUT_RIGHT_BOTTOM:
        x = bw;
        y = bh - h;
        break;
    default:
        break;
    }
    const lv_obj_t* parent = obj->parent;
    x += x_ofs + base->coords.x1 - parent->coords.x1 - spaceLeft(parent);
    y += y_ofs + base->coords.y1 - parent->coords.y1 - spaceTop(parent);
    lv_obj_set_style_align(obj, LV_ALIGN_TOP_LEFT, 0);
    lv_obj_set_pos(obj, x, y);
}

} // extern "C"
