#pragma once

#include <functional>

#include <lvgl.h>

#include "gui/LVGL/v3/AWidget.hpp"

namespace GUI::V3 {

// A horizontal or vertical slider of integers whose filled indicator shows the
// value (the knob is invisible). It calls back only for user input, never for
// its own setters. Range, value, orientation and the enabled flag may be set
// before init().
class SliderWidget : public AWidget {
public:
    SliderWidget() = default;
    ~SliderWidget() override;

    void init(lv_obj_t* parent) override;
    void update() override { layout(); }

    void setRange(int min, int max);
    void setValue(int newValue);
    // 1 vertical, anything else horizontal.
    void setOrientation(int newOrientation);
    void setEnabled(bool newEnabled);
    void setOnValueChanged(std::function<void(int)> callback);

    int getValue() const { return value; }
    bool isEnabled() const { return enabled; }
    lv_obj_t* getObject() const { return root; }
    lv_obj_t* getSlider() const { return slider; }

private:
    static void onSliderValueChanged(lv_event_t* event);
    void applyOrientation();
    void applyEnabled();
    void layout();

    lv_obj_t* slider = nullptr;
    std::function<void(int)> onValueChanged;
    int orientation = 0;
    int minValue = 0;
    int maxValue = 100;
    int value = 0;
    bool enabled = true;
    // What the knob was last sized for.
    int laidOutWidth = -1;
    int laidOutHeight = -1;
    int laidOutOrientation = -1;
};

} // namespace GUI::V3
