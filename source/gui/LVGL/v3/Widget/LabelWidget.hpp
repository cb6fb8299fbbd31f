#pragma once

#include <string>

#include <lvgl.h>

#include "gui/LVGL/v3/AWidget.hpp"

namespace GUI::V3 {

// A text at a position, in a given font and colour.
class LabelWidget : public AWidget {
public:
    LabelWidget() = default;
    ~LabelWidget() override;

    void init(lv_obj_t* parent) override;
    void update() override {}

    // Does nothing before init().
    void setText(const std::string& text, int newX, int newY, const lv_font_t* font, lv_color_t color);

    lv_obj_t* getObject() const { return root; }
};

} // namespace GUI::V3
