// The drop-down: a box showing the selected option (or a fixed text) that opens
// a list of its options on the display's top layer. A choice or a press
// anywhere else closes the list.
#pragma once

#include "Internal.hpp"

#include <string>

namespace Toolkit {

struct DropdownData : WidgetData {
    std::string options = "Option 1\nOption 2\nOption 3";
    uint32_t selected = 0;
    lv_obj_t* list = nullptr;
    std::string fixedText;
    bool hasFixedText = false;
    TextBlock block;
    ~DropdownData() override
    {
        if (isLive(list)) {
            lv_obj_delete(list);
        }
    }
};

struct DropdownListData : WidgetData {
    lv_obj_t* dropdown = nullptr;
    TextBlock block;
};

extern const ObjClass dropdownClass;
extern const ObjClass dropdownListClass;

// Closes the open lists of `disp` that the press on `target` is outside of.
void dropdownPointerPressed(lv_display_t* disp, lv_obj_t* target);

} // namespace Toolkit
