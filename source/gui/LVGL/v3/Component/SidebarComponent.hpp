#pragma once

#include <lvgl.h>

#include "gui/LVGL/v3/AComponent.hpp"

namespace GUI::V3 {

// The narrow column at the left of a screen's work area, with one button per
// screen; the button of the screen it belongs to is dark.
class SidebarComponent : public AComponent {
public:
    // activeScreen: the ScreenId of the screen this sidebar belongs to.
    explicit SidebarComponent(int activeScreen);
    ~SidebarComponent() override;

    void init(lv_obj_t* parent) override;
    void update() override {}

    lv_obj_t* getObject() const { return root; }
    lv_obj_t* getInstrumentButton() const { return instrumentButton; }
    lv_obj_t* getSequenceButton() const { return sequenceButton; }

private:
    static void onInstrumentClicked(lv_event_t* event);
    static void onSequenceClicked(lv_event_t* event);
    lv_obj_t* createNavButton(lv_obj_t* parent, const char* text);
    void setButtonActive(lv_obj_t* button, lv_obj_t* label);
    void setButtonInactive(lv_obj_t* button, lv_obj_t* label);

    int activeScreen;
    lv_obj_t* instrumentButton = nullptr;
    lv_obj_t* sequenceButton = nullptr;
};

} // namespace GUI::V3
