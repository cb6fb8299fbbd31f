#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <lvgl.h>

#include "gui/LVGL/v3/AWidget.hpp"

namespace GUI::V3 {

// A push button with a centred text. Its size, colours and font may be set
// before init(); they are what init() creates.
class ButtonWidget : public AWidget {
public:
    ButtonWidget() = default;
    ~ButtonWidget() override;

    void init(lv_obj_t* parent) override;
    void update() override {}

    void setText(const std::string& newText);
    // May hold toolkit co-ordinates such as lv_pct values.
    void setSize(int newWidth, int newHeight);
    // Null means the 20 px font.
    void setFont(const lv_font_t* newFont);
    void setStyle(uint32_t newBgColor, uint32_t newBorderColor, uint32_t newTextColor, uint16_t newBorderWidth,
                  uint16_t newRadius);
    void setOnClick(std::function<void()> callback);

    // The style object the button owns. An owner may put further properties
    // into it and add it to getObject() again.
    lv_style_t* getStyle() { return &style; }
    lv_obj_t* getObject() const { return root; }
    lv_obj_t* getLabel() const { return label; }

private:
    static void onClicked(lv_event_t* event);
    void applyStyle();
    void centreLabel();

    std::string text = "Button";
    lv_obj_t* label = nullptr;
    int buttonWidth = 100;
    int buttonHeight = 50;
    uint32_t bgColor = 0xE0E0E0;
    uint32_t borderColor = 0x808080;
    uint32_t textColor = 0x505050;
    uint16_t borderWidth = 1;
    uint16_t radius = 0;
    const lv_font_t* font = nullptr;
    std::function<void()> onClick;
    lv_style_t style{};
};

} // namespace GUI::V3
