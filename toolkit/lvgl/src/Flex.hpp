// The flex layout: children in a row or a column, in order or reversed, placed
// along the main axis by the main place and across it by the cross place; free
// space along the main axis goes to the growing children, each held by its
// minimum and maximum. Hidden, floating and ignored children are left out.
#pragma once

#include "Internal.hpp"

namespace Toolkit {

bool isFlex(const lv_obj_t* obj);
bool flexIsRow(const lv_obj_t* obj);
// Places the children of a flex container in its content box (cx, cy, cw, ch).
void flexArrange(lv_obj_t* obj, int32_t cx, int32_t cy, int32_t cw, int32_t ch);

} // namespace Toolkit
