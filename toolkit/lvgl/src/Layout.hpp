// What the flex and grid layouts take from the geometry: a child's measured
// size in its parent's content box and the call that gives it its box.
#pragma once

#include "Internal.hpp"

namespace Toolkit {

inline int32_t mainProp(const lv_obj_t* obj, lv_style_prop_t prop)
{
    return styleNum(obj, LV_PART_MAIN, prop);
}

// Whether a layout places the child: hidden, ignored and floating children place themselves.
bool inLayoutFlow(const lv_obj_t* child);
// The size held by the object's minimum and maximum; `base` is what percentages refer to.
int32_t clampSize(const lv_obj_t* obj, int32_t size, int32_t base, bool horizontal);
int32_t measureWidth(const lv_obj_t* obj, int32_t parentContentW);
int32_t measureHeight(const lv_obj_t* obj, int32_t parentContentH, int32_t width);
// Gives the object its box on the display and places its children in it.
void arrange(lv_obj_t* obj, int32_t x, int32_t y, int32_t w, int32_t h);

} // namespace Toolkit
