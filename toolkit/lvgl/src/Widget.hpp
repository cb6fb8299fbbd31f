// What the widgets share. A widget is an object of its own class whose data
// lives behind `ext`, made by its class's constructor; it is reached only
// through dataOf with the class, so a call on an object of another class finds
// no data and does nothing.
#pragma once

#include "Internal.hpp"

#include <memory>

namespace Toolkit {

inline constexpr uint32_t kBaseFlags = LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_CLICK_FOCUSABLE | LV_OBJ_FLAG_SCROLL_ELASTIC
    | LV_OBJ_FLAG_SCROLL_MOMENTUM | LV_OBJ_FLAG_SCROLL_WITH_ARROW | LV_OBJ_FLAG_SNAPPABLE;

template <typename T> T* dataOf(lv_obj_t* obj, const ObjClass& cls)
{
    if (!obj || obj->cls != &cls || !obj->ext) {
        return nullptr;
    }
    return static_cast<T*>(obj->ext.get());
}

template <typename T> const T* dataOf(const lv_obj_t* obj, const ObjClass& cls)
{
    return dataOf<T>(const_cast<lv_obj_t*>(obj), cls);
}

// The constructor of a class whose objects keep a T.
template <typename T> void constructData(const ObjClass*, lv_obj_t* obj)
{
    obj->ext = std::make_unique<T>();
}

inline lv_obj_t* eventTarget(const lv_event_t* e)
{
    return static_cast<lv_obj_t*>(e->current_target);
}

const lv_font_t* fontOf(const lv_obj_t* obj, lv_part_t part = LV_PART_MAIN);
lv_opa_t textOpaOf(const lv_obj_t* obj, lv_part_t part = LV_PART_MAIN);

} // namespace Toolkit
