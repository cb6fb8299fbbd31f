// Object classes: constructors from the base down, destructors from the class
// up, and events handed to the nearest class that handles them.

#include "Internal.hpp"

namespace Toolkit {

void constructObject(const ObjClass* cls, lv_obj_t* obj)
{
    if (cls->base_class) {
        constructObject(cls->base_class, obj);
    }
    if (cls->constructor_cb) {
        cls->constructor_cb(cls, obj);
    }
}

void destructObject(const ObjClass* cls, lv_obj_t* obj)
{
    for (; cls; cls = cls->base_class) {
        if (cls->destructor_cb) {
            cls->destructor_cb(cls, obj);
        }
    }
}

namespace {

const ObjClass* eventClass(const ObjClass* cls)
{
    while (cls && !cls->event_cb) {
        cls = cls->base_class;
    }
    return cls;
}

} // namespace

void sendClassEvent(const ObjClass* cls, lv_event_t* e)
{
    if (const ObjClass* handler = eventClass(cls)) {
        handler->event_cb(handler, e);
    }
}

void eventBase(const ObjClass* cls, lv_event_t* e)
{
    sendClassEvent(cls->base_class, e);
}

} // namespace Toolkit
