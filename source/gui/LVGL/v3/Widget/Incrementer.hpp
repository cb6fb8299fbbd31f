#pragma once

#include <functional>

#include <lvgl.h>

#include "gui/LVGL/v3/AWidget.hpp"

namespace GUI::V3 {

// The "Div" counter: a step count with "-" and "+" buttons. "+" stops at 12,
// the most a user adds; a larger count loaded from a project is shown and
// kept as it is, so no steps are lost.
class Incrementer : public AWidget {
public:
    static constexpr int kMaxByButton = 12;

    Incrementer() = default;
    ~Incrementer() override;

    void init(lv_obj_t* parent) override;
    void update() override { layout(); }

    // Clamped to 0 and the most steps a subdivision may hold; never calls back.
    void setValue(int newValue);
    int getValue() const { return value; }

    lv_obj_t* getObject() const { return root; }
    lv_obj_t* getValueLabel() const { return valueLabel; }
    lv_obj_t* getMinusButton() const { return minusButton; }
    lv_obj_t* getPlusButton() const { return plusButton; }

    // Called after every press of "-" or "+", also when the value stayed.
    std::function<void(int)> onChange;

private:
    static void onMinusClicked(lv_event_t* event);
    static void onPlusClicked(lv_event_t* event);
    lv_obj_t* createButton(const char* text);
    void report();
    void showValue();
    void layout();

    lv_obj_t* titleLabel = nullptr;
    lv_obj_t* valueBox = nullptr;
    lv_obj_t* valueLabel = nullptr;
    lv_obj_t* minusButton = nullptr;
    lv_obj_t* plusButton = nullptr;
    int value = 4;
    int laidOutWidth = -1;
    int laidOutHeight = -1;
};

} // namespace GUI::V3
