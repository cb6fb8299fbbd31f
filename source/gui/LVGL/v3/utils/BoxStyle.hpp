#pragma once

#include <cstdint>

#include <lvgl.h>

namespace GUI::V3 {

// The look most panels, tiles and buttons share: a filled background, a
// border, square or rounded corners, even padding and no scrolling. Colours
// are 0xRRGGBB values.
struct BoxStyle {
    std::uint32_t background;
    std::uint32_t border;
    std::int32_t borderWidth = 1;
    std::int32_t radius = 0;
    lv_opa_t backgroundOpa = LV_OPA_COVER;
    std::int32_t padding = 0;
};

// Sets the background colour and opacity, the border width and colour, the
// radius and the padding on `box`'s main part, and makes it not scrollable.
void applyBoxStyle(lv_obj_t* box, const BoxStyle& style);

} // namespace GUI::V3
