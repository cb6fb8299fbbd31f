#pragma once

#include <lvgl.h>

namespace GUI::V3 {

// One LVGL screen of the user interface. GUI thread only.
class IScreen {
public:
    // Builds the screen's LVGL objects and its components.
    virtual void init() = 0;
    // Per-frame refresh, called by the GUI loop on the shown screen only.
    virtual void update() = 0;
    // The screen's root LVGL object; null before init().
    virtual lv_obj_t* getScreen() = 0;
    virtual ~IScreen() = default;
};

} // namespace GUI::V3
