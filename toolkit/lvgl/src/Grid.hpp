// The grid layout: column and row tracks of pixels, fractions (FR) of the free
// space, or the size of their content; each child takes a cell, spanning one or
// more tracks, and is placed in it at the start, centre or end, or stretched.
#pragma once

#include "Internal.hpp"

namespace Toolkit {

bool isGrid(const lv_obj_t* obj);
// The width (columns) or height (rows) of the grid's pixel tracks with their gaps: its content size.
int32_t gridContentSize(const lv_obj_t* obj, bool columns);
// Places the children of a grid container in its content box (cx, cy, cw, ch).
void gridArrange(lv_obj_t* obj, int32_t cx, int32_t cy, int32_t cw, int32_t ch);

} // namespace Toolkit
