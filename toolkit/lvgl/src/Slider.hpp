// The slider: a track with an indicator up to the value and a knob at its end,
// horizontal or vertical; dragging it sets the value.
#pragma once

#include "Internal.hpp"
#include "Range.hpp"

namespace Toolkit {

struct SliderData : WidgetData, Range {
    lv_slider_orientation_t orientation = LV_SLIDER_ORIENTATION_AUTO;
    lv_slider_mode_t mode = LV_SLIDER_MODE_NORMAL;
    bool dragged = false;
};

extern const ObjClass sliderClass;

} // namespace Toolkit
