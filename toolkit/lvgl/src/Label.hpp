// The label: a text drawn in its content box, wrapped at that width unless the
// label's own width is LV_SIZE_CONTENT.
#pragma once

#include "Internal.hpp"

#include <string>

namespace Toolkit {

struct LabelData : WidgetData {
    std::string text = "Text";
    TextBlock block;
};

extern const ObjClass labelClass;

} // namespace Toolkit
