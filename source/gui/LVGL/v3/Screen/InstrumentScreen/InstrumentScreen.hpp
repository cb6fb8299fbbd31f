#pragma once

#include <lvgl.h>

#include "gui/LVGL/v3/AScreen.hpp"

namespace GUI::V3 {

class SidebarComponent;
class SynthEditComponent;
class TopBarComponent;

// The second screen: the top bar over a row of the sidebar and the synth
// editor, where the current track's preset is chosen and edited.
class InstrumentScreen : public AScreen {
public:
    InstrumentScreen() = default;

    void init() override;

    TopBarComponent* getTopBar() const { return topBar; }
    SidebarComponent* getSidebar() const { return sidebar; }
    SynthEditComponent* getSynthEditor() const { return synthEditor; }

private:
    lv_obj_t* createRow();

    // Owned through `components`.
    TopBarComponent* topBar = nullptr;
    SidebarComponent* sidebar = nullptr;
    SynthEditComponent* synthEditor = nullptr;
};

} // namespace GUI::V3
