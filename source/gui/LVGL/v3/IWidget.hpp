#pragma once

#include <lvgl.h>

namespace GUI::V3 {

// A leaf of the user interface: a thin wrapper of LVGL objects that reports
// user input only through callbacks handed in by its owner. GUI thread only.
class IWidget {
public:
    // Creates the widget's LVGL objects under `parent`.
    virtual void init(lv_obj_t* parent) = 0;
    // Re-layout or refresh; empty for widgets with nothing to refresh.
    virtual void update() = 0;
    virtual ~IWidget() = default;
};

} // namespace GUI::V3
