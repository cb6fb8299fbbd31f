#pragma once

#include <vector>

#include "gui/LVGL/v3/IComponent.hpp"
#include "gui/LVGL/v3/IScreen.hpp"

namespace GUI::V3 {

// The common base of the screens. A screen's init() makes `root` with
// lv_obj_create(NULL), then creates each top-level component with new, calls
// its init with `root` (or a container under it) and appends it to
// `components`, which the screen owns.
class AScreen : public IScreen {
public:
    AScreen() = default;
    AScreen(const AScreen&) = delete;
    AScreen& operator=(const AScreen&) = delete;
    // Deletes the components, then the root object.
    ~AScreen() override;

    // Updates every component in creation order.
    void update() override;
    lv_obj_t* getScreen() override { return root; }

protected:
    lv_obj_t* root = nullptr;
    std::vector<IComponent*> components;
};

} // namespace GUI::V3
