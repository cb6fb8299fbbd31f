// The line: a polyline through points that the caller keeps alive, relative to
// the object's top left corner.
#pragma once

#include "Internal.hpp"

namespace Toolkit {

struct LineData : WidgetData {
    const lv_point_precise_t* points = nullptr;
    uint32_t count = 0;
};

extern const ObjClass lineClass;

} // namespace Toolkit
