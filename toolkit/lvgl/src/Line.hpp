// The line: a polyline through points that the caller keeps alive, relative to
// the object's top left corner.
#pragma once

#include "Internal.hpp"

namespace Toolkit {

struct LineData : WidgetData {
    const lv_point_precise_t* points = nullptr;
    uint32_t count = 0;
    // Where the segments were when the line was last invalidated: the caller
    // may have rewritten the points in place before it says so.
    lv_area_t shown{0, 0, -1, -1};
};

// The pixels a line can change: its segments with their width, plus its box
// when its style draws one.
lv_area_t linePaintedArea(const lv_obj_t* obj, const lv_area_t& box);

extern const ObjClass lineClass;

} // namespace Toolkit
