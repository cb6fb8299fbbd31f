#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <lvgl.h>

#include "gui/LVGL/v3/AWidget.hpp"

namespace GUI::V3 {

// Where DropdownWidget::setLabel puts the caption, against the drop-down.
enum class LabelPosition : int { Left = 0, Right = 1, Top = 2, Bottom = 3 };

// A drop-down list of strings with a caption beside it, under the same parent.
// It calls back only when the user picks an entry.
class DropdownWidget : public AWidget {
public:
    DropdownWidget() = default;
    // Leaves the toolkit objects to go with their parent, which its owner
    // cleans; only the callback is taken off first.
    ~DropdownWidget() override;

    void init(lv_obj_t* parent) override;
    void update() override {}

    // Requires init() first. An index past the end selects the last option.
    void setOptions(const std::vector<std::string>& newOptions, int newSelectedIndex);
    void setLabel(const std::string& text, LabelPosition position);
    void setOnValueChanged(std::function<void(uint16_t index, const std::string& option)> callback);

    uint16_t getSelectedIndex() const { return selectedIndex; }
    lv_obj_t* getObject() const { return root; }
    lv_obj_t* getCaption() const { return captionLabel; }

private:
    static void onDropdownValueChanged(lv_event_t* event);

    std::vector<std::string> options;
    lv_obj_t* captionLabel = nullptr;
    uint16_t selectedIndex = 0;
    std::function<void(uint16_t, const std::string&)> onValueChanged;
};

} // namespace GUI::V3
