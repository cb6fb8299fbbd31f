// What the widgets share. A widget is an object of its own class whose data
// lives behind `ext`; it is reached only through dataOf with the class's id, so
// a call on an object of another class finds no data and does nothing.
#pragma once

#include "Internal.hpp"

#include <memory>

namespace Toolkit {

inline constexpr uint32_t kBaseFlags = LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_CLICK_FOCUSABLE | LV_OBJ_FLAG_SCROLL_ELASTIC
    | LV_OBJ_FLAG_SCROLL_MOMENTUM | LV_OBJ_FLAG_SCROLL_WITH_ARROW | LV_OBJ_FLAG_SNAPPABLE;

template <typename T> T* dataOf(lv_obj_t* obj, ClassId id)
{
    if (!obj || obj->cls->id != id || !obj->ext) {
        return nullptr;
    }
    return static_cast<T*>(obj->ext.get());
}

template <typename T> const T* dataOf(const lv_obj_t* obj, ClassId id)
{
    return dataOf<T>(const_cast<lv_obj_t*>(obj), id);
}

template <typename T> lv_obj_t* createWidget(const ObjClass* cls, lv_obj_t* parent)
{
    lv_obj_t* obj = createObject(cls, parent);
    obj->ext = std::make_unique<T>();
    return obj;
}

const lv_font_t* fontOf(const lv_obj_t* obj, lv_part_t part = LV_PART_MAIN);
lv_opa_t textOpaOf(const lv_obj_t* obj, lv_part_t part = LV_PART_MAIN);

} // namespace Toolkit
