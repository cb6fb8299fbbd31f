/*
 * Reads a part's text font and text opacity from an object's styles; an unset font falls back to
 * the default font.
 */
#include "Widget.hpp"

namespace Toolkit {

const lv_font_t* fontOf(const lv_obj_t* obj, lv_part_t part)
{
    const auto* f = static_cast<const lv_font_t*>(styleGet(obj, part, LV_STYLE_TEXT_FONT).ptr);
    return f ? f : defaultFont();
}

lv_opa_t textOpaOf(const lv_obj_t* obj, lv_part_t part)
{
    return static_cast<lv_opa_t>(styleNum(obj, part, LV_STYLE_TEXT_OPA));
}

} // namespace Toolkit
