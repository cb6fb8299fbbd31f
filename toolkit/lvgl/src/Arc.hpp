// The arc: a background arc between two angles and an indicator arc that shows
// the value (or angles set directly), with a knob at the value, all turned by
// the rotation. Angles are in degrees, clockwise from the right.
#pragma once

#include "Internal.hpp"
#include "Range.hpp"

namespace Toolkit {

struct ArcData : WidgetData, Range {
    float bgStart = 135, bgEnd = 45, indStart = 135, indEnd = 135;
    int32_t rotation = 0;
    lv_arc_mode_t mode = LV_ARC_MODE_NORMAL;
};

extern const ObjClass arcClass;

} // namespace Toolkit
