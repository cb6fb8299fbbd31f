#pragma once

#include <functional>
#include <string>

#include <lvgl.h>

#include "gui/LVGL/v3/AWidget.hpp"

namespace GUI::V3 {

// A round knob with a caption under it, turned by a long press and a vertical
// drag: one pixel up raises the value by one step. The indicator bar sweeps
// 280 degrees across the top, from -230 degrees at the minimum to +50 at the
// maximum. Range and value may be set before init().
class PotentiometerWidget : public AWidget {
public:
    PotentiometerWidget() = default;
    // Takes its callback off the knob first: the toolkit objects go with their
    // parent, which the owner cleans after deleting the widget.
    ~PotentiometerWidget() override;

    void init(lv_obj_t* parent) override;
    void update() override {}

    // Clamps into the range; calls back only when the value changes.
    void setValue(int newValue);
    // Re-clamps the current value, which may call back.
    void setRange(int min, int max);
    // Moves the knob and its caption.
    void setPosition(int newX, int newY);
    // The knob's diameter; only once created.
    void setSize(int size);
    void setLabel(const std::string& text);
    void setOnValueChanged(std::function<void(int)> callback);

    int getValue() const { return value; }
    bool isDragging() const { return dragging; }
    lv_obj_t* getObject() const { return root; }
    lv_obj_t* getIndicator() const { return indicator; }
    lv_obj_t* getCaption() const { return captionLabel; }

private:
    static void onKnobEvent(lv_event_t* event);
    void startDrag(lv_event_t* event);
    void followDrag(lv_event_t* event);
    void sizeIndicator();
    void alignCaption();
    void redrawIndicator();

    lv_obj_t* indicator = nullptr;
    lv_obj_t* captionLabel = nullptr;
    std::function<void(int)> onValueChanged;
    int value = 0;
    int minValue = 0;
    int maxValue = 127;
    int knobSize = 50;
    bool dragging = false;
    int dragStartY = 0;
    int dragStartValue = 0;
    // Vertical pixels of drag for one step of value.
    static constexpr int pixelsPerStep = 1;
};

} // namespace GUI::V3
