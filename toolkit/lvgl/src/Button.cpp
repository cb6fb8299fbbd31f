/*
 * Registers the button class, an objClass child with no data or draw hook that scrolls into view
 * on focus.
 */
#include "Button.hpp"

#include "Widget.hpp"

namespace Toolkit {

const ObjClass buttonClass{&objClass,   nullptr,         nullptr,         nullptr,
                           "lv_button", LV_SIZE_CONTENT, LV_SIZE_CONTENT, kBaseFlags | LV_OBJ_FLAG_SCROLL_ON_FOCUS,
                           nullptr,     nullptr};

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

lv_obj_t* lv_button_create(lv_obj_t* parent)
{
    return createObject(&buttonClass, parent);
}

} // extern "C"
