#pragma once

#include <vector>

#include <lvgl.h>

#include "gui/LVGL/v3/AScreen.hpp"

namespace GUI::V3 {

// The screen shown at start: the top bar across the top, the sidebar on the
// left, and beside it a grid of two columns. The left column holds the circle
// view with the circle selection beside it and the keyboard below; the right
// one the subdivision tiles. The key "s" on its root saves the project; the
// root is the keyboard's focus for the whole run, so that works on both
// screens.
class SequencerScreen : public AScreen {
public:
    SequencerScreen() = default;

    // Builds the object tree and the components, in their update order.
    void init() override;

    const std::vector<IComponent*>& getComponents() const { return components; }

private:
    // Creates a component, initialises it under parent and appends it; gives
    // the component's root, which the screen sizes in its layout.
    template <typename Component, typename... Arguments>
    lv_obj_t* addComponent(lv_obj_t* parent, Arguments... arguments);
    void buildLeftColumn(lv_obj_t* grid);
    void buildRightColumn(lv_obj_t* grid);
    static void onKey(lv_event_t* event);
};

} // namespace GUI::V3
