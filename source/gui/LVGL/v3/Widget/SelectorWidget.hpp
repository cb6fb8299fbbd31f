#pragma once

#include <functional>

#include <lvgl.h>

#include "gui/LVGL/v3/AWidget.hpp"

namespace GUI::V3 {

// The "Mode" selector: "Mute" and "Solo", at most one of them lit. Clicking
// the lit one releases it.
class SelectorWidget : public AWidget {
public:
    static constexpr int kNone = 0;
    static constexpr int kMute = 1;
    static constexpr int kSolo = 2;

    SelectorWidget() = default;
    ~SelectorWidget() override;

    void init(lv_obj_t* parent) override;
    // Nothing to do: the looks are redrawn when the mode changes, so an idle
    // tile costs no drawing.
    void update() override {}

    // As a click on the button of `newMode` would: the same mode again
    // releases it. Reports the resulting mode.
    void select(int newMode);
    // Shows a mode without reporting it, as the owner's stored state.
    void setMode(int newMode);
    int getMode() const { return mode; }

    lv_obj_t* getObject() const { return root; }
    lv_obj_t* getMuteButton() const { return muteButton; }
    lv_obj_t* getSoloButton() const { return soloButton; }

    std::function<void(int)> onChange;

private:
    static void onMuteClicked(lv_event_t* event);
    static void onSoloClicked(lv_event_t* event);
    lv_obj_t* createButton(const char* text, lv_obj_t*& label);
    void applyLooks();

    lv_obj_t* titleLabel = nullptr;
    lv_obj_t* muteButton = nullptr;
    lv_obj_t* muteLabel = nullptr;
    lv_obj_t* soloButton = nullptr;
    lv_obj_t* soloLabel = nullptr;
    lv_style_t buttonStyle{};
    bool styleInitialised = false;
    int mode = kNone;
};

} // namespace GUI::V3
