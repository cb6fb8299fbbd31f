#pragma once

#include <lvgl.h>

namespace GUI::V3 {

// A panel inside a screen, possibly holding further components. GUI thread only.
class IComponent {
public:
    // Creates the component's LVGL objects under `parent`.
    virtual void init(lv_obj_t* parent) = 0;
    // Per-frame refresh.
    virtual void update() = 0;
    virtual ~IComponent() = default;
};

} // namespace GUI::V3
