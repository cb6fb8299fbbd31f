// Observer subjects. An observer is a node of its subject's doubly linked list.
// A notification walks a snapshot of that list; an observer removed while any
// notification runs is unlinked at once but freed only after the outermost
// notification has returned, so a snapshot never points at freed memory and a
// subject whose last observers go away during its own notification is not touched.

#include "Internal.hpp"

#include <vector>

// A subscription: a node of its subject's observer list, reached from the subject through
// observers_head and observers_tail. Once removed is true, the node is off that list. It is then
// either freed already or waiting in pendingFree until the outermost notification ends.
struct lv_observer_t {
    lv_subject_t* subject = nullptr;
    lv_observer_cb_t cb = nullptr;
    void* target = nullptr;
    void* user_data = nullptr;
    lv_observer_t* prev = nullptr;
    lv_observer_t* next = nullptr;
    bool removed = false;
    // Set only by lv_subject_add_observer_obj. It means target is an lv_obj_t and the node is also
    // in that object's objectObservers list, which lv_observer_remove must erase it from.
    bool forObject = false;
};

namespace Toolkit {
namespace {

// Counts the notifications, and the first callback runs of new observers, now on the stack across
// every subject; each nested one adds one. While it is above zero, release defers every delete.
int notifyDepth = 0;
// Holds observers released while notifyDepth is above zero; they are deleted when the count drops
// back to zero.
std::vector<lv_observer_t*>& pendingFree()
{
    static std::vector<lv_observer_t*> list;
    return list;
}

// Takes o out of the list of o->subject, moving head or tail when o sits at an end. A notification
// in progress is not disturbed, since it walks its snapshot and never follows next.
void unlink(lv_observer_t* o)
{
    lv_subject_t* s = o->subject;
    if (o->prev) {
        o->prev->next = o->next;
    } else {
        s->observers_head = o->next;
    }
    if (o->next) {
        o->next->prev = o->prev;
    } else {
        s->observers_tail = o->prev;
    }
    o->prev = o->next = nullptr;
}

// Setting removed first stops any snapshot that still holds o from calling it again.
void release(lv_observer_t* o)
{
    o->removed = true;
    if (notifyDepth > 0) {
        pendingFree().push_back(o);
    } else {
        delete o;
    }
}

// Copies the list first. Observers that a callback adds wait for the next notification, and
// observers that a callback removes are skipped by their removed flag.
void notifyAll(lv_subject_t* s)
{
    // Up to 16 observers fit on the stack. On the 17th, the first 16 are copied into overflow,
    // which then takes the rest: with 20 observers, overflow holds all 20 and snapshot points into
    // it.
    lv_observer_t* inlineSlots[16];
    std::vector<lv_observer_t*> overflow;
    size_t count = 0;
    for (lv_observer_t* o = s->observers_head; o; o = o->next) {
        if (count < 16) {
            inlineSlots[count] = o;
        } else {
            if (overflow.empty()) {
                overflow.assign(inlineSlots, inlineSlots + 16);
            }
            overflow.push_back(o);
        }
        ++count;
    }
    lv_observer_t** snapshot = overflow.empty() ? inlineSlots : overflow.data();
    ++notifyDepth;
    for (size_t i = 0; i < count; ++i) {
        lv_observer_t* o = snapshot[i];
        if (!o->removed && o->cb) {
            o->cb(o, o->subject);
        }
    }
    // Only the outermost notification frees; swapping empties the shared list before any delete
    // runs.
    if (--notifyDepth == 0) {
        std::vector<lv_observer_t*> freed;
        freed.swap(pendingFree());
        for (lv_observer_t* o : freed) {
            delete o;
        }
    }
}

// Min and max span the whole int32 range, so set_int clamps nothing until a bound is set. Any
// observers still on the list are dropped from it without being removed or freed.
void initCommon(lv_subject_t* s, uint32_t type)
{
    s->observers_head = nullptr;
    s->observers_tail = nullptr;
    s->value.num = 0;
    s->prev_value.num = 0;
    s->min_value = INT32_MIN;
    s->max_value = INT32_MAX;
    s->type = type;
    s->user_data = nullptr;
}

} // namespace

void removeObserversOfObject(lv_obj_t* obj)
{
    // Called for a deleted object: its observers go with it.
    std::vector<lv_observer_t*> mine;
    // Copied first because lv_observer_remove erases each observer from this same list.
    for (lv_observer_t* o : objectObservers(obj)) {
        mine.push_back(o);
    }
    for (lv_observer_t* o : mine) {
        lv_observer_remove(o);
    }
}

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

// The previous value starts equal to the value, so get_previous_int returns it until the first
// change.
void lv_subject_init_int(lv_subject_t* subject, int32_t value)
{
    if (!subject) {
        return;
    }
    initCommon(subject, LV_SUBJECT_TYPE_INT);
    subject->value.num = value;
    subject->prev_value.num = value;
}

void lv_subject_init_pointer(lv_subject_t* subject, void* value)
{
    if (!subject) {
        return;
    }
    initCommon(subject, LV_SUBJECT_TYPE_POINTER);
    subject->value.pointer = value;
    subject->prev_value.pointer = value;
}

void lv_subject_init_color(lv_subject_t* subject, lv_color_t color)
{
    if (!subject) {
        return;
    }
    initCommon(subject, LV_SUBJECT_TYPE_COLOR);
    subject->value.color = color;
    subject->prev_value.color = color;
}

// Each removal unlinks the head at once, even inside a notification, so the loop ends. The invalid
// type then makes the setters, lv_subject_notify and adding observers ignore the subject.
void lv_subject_deinit(lv_subject_t* subject)
{
    if (!subject) {
        return;
    }
    while (subject->observers_head) {
        lv_observer_remove(subject->observers_head);
    }
    subject->type = LV_SUBJECT_TYPE_INVALID;
}

void lv_subject_set_int(lv_subject_t* subject, int32_t value)
{
    if (!subject || subject->type != LV_SUBJECT_TYPE_INT) {
        return;
    }
    // Clamping comes before the comparison: with bounds 0 and 10 and a current value of 10,
    // setting 15 becomes 10 and notifies no one.
    if (value < subject->min_value) {
        value = subject->min_value;
    }
    if (value > subject->max_value) {
        value = subject->max_value;
    }
    if (value == subject->value.num) {
        return;
    }
    subject->prev_value.num = subject->value.num;
    subject->value.num = value;
    notifyAll(subject);
}

int32_t lv_subject_get_int(lv_subject_t* subject)
{
    return subject && subject->type == LV_SUBJECT_TYPE_INT ? subject->value.num : 0;
}

int32_t lv_subject_get_previous_int(lv_subject_t* subject)
{
    return subject && subject->type == LV_SUBJECT_TYPE_INT ? subject->prev_value.num : 0;
}

// Neither bound changes the current value; the value is clamped only at the next
// lv_subject_set_int.
void lv_subject_set_min_value_int(lv_subject_t* subject, int32_t min_value)
{
    if (subject) {
        subject->min_value = min_value;
    }
}

void lv_subject_set_max_value_int(lv_subject_t* subject, int32_t max_value)
{
    if (subject) {
        subject->max_value = max_value;
    }
}

// Unlike the int setter, this notifies even when the pointer is unchanged; the colour setter does
// the same.
void lv_subject_set_pointer(lv_subject_t* subject, void* ptr)
{
    if (!subject || subject->type != LV_SUBJECT_TYPE_POINTER) {
        return;
    }
    subject->prev_value.pointer = subject->value.pointer;
    subject->value.pointer = ptr;
    notifyAll(subject);
}

const void* lv_subject_get_pointer(lv_subject_t* subject)
{
    return subject && subject->type == LV_SUBJECT_TYPE_POINTER ? subject->value.pointer : nullptr;
}

const void* lv_subject_get_previous_pointer(lv_subject_t* subject)
{
    return subject && subject->type == LV_SUBJECT_TYPE_POINTER ? subject->prev_value.pointer : nullptr;
}

void lv_subject_set_color(lv_subject_t* subject, lv_color_t color)
{
    if (!subject || subject->type != LV_SUBJECT_TYPE_COLOR) {
        return;
    }
    subject->prev_value.color = subject->value.color;
    subject->value.color = color;
    notifyAll(subject);
}

lv_color_t lv_subject_get_color(lv_subject_t* subject)
{
    return subject && subject->type == LV_SUBJECT_TYPE_COLOR ? subject->value.color : lv_color_t{0, 0, 0};
}

lv_color_t lv_subject_get_previous_color(lv_subject_t* subject)
{
    return subject && subject->type == LV_SUBJECT_TYPE_COLOR ? subject->prev_value.color : lv_color_t{0, 0, 0};
}

// Notifies with the value unchanged; a deinitialised subject is skipped.
void lv_subject_notify(lv_subject_t* subject)
{
    if (subject && subject->type != LV_SUBJECT_TYPE_INVALID) {
        notifyAll(subject);
    }
}

// Appends at the tail, so observers are called in the order they were added, and calls the new
// observer once at once. Returns null for a missing or deinitialised subject, and also when the
// callback removed the observer it was given.
lv_observer_t* lv_subject_add_observer_with_target(lv_subject_t* subject, lv_observer_cb_t observer_cb, void* target,
                                                   void* user_data)
{
    if (!subject || subject->type == LV_SUBJECT_TYPE_INVALID) {
        return nullptr;
    }
    auto* o = new lv_observer_t;
    o->subject = subject;
    o->cb = observer_cb;
    o->target = target;
    o->user_data = user_data;
    o->prev = subject->observers_tail;
    if (subject->observers_tail) {
        subject->observers_tail->next = o;
    } else {
        subject->observers_head = o;
    }
    subject->observers_tail = o;
    if (observer_cb) {
        // Run it once at once, guarded like a notification so it may remove itself.
        ++notifyDepth;
        observer_cb(o, subject);
        // Only at the outermost level is everything the callback removed freed here. That may
        // include o, which must not be read afterwards.
        if (--notifyDepth == 0) {
            std::vector<lv_observer_t*> freed;
            freed.swap(pendingFree());
            bool selfRemoved = false;
            for (lv_observer_t* f : freed) {
                if (f == o) {
                    selfRemoved = true;
                }
                delete f;
            }
            if (selfRemoved) {
                return nullptr;
            }
        }
    }
    // Reached without a free when the callback is null or this runs inside another notification. A
    // removed o is then still allocated, so its flag can be read.
    return o->removed ? nullptr : o;
}

lv_observer_t* lv_subject_add_observer(lv_subject_t* subject, lv_observer_cb_t observer_cb, void* user_data)
{
    return lv_subject_add_observer_with_target(subject, observer_cb, nullptr, user_data);
}

// forObject and the object-list entry are set only after the first callback has run, so an
// observer that removed itself there is never recorded on obj.
lv_observer_t* lv_subject_add_observer_obj(lv_subject_t* subject, lv_observer_cb_t observer_cb, lv_obj_t* obj,
                                           void* user_data)
{
    if (!obj) {
        return nullptr;
    }
    lv_observer_t* o = lv_subject_add_observer_with_target(subject, observer_cb, obj, user_data);
    if (o) {
        o->forObject = true;
        objectObservers(obj).push_back(o);
    }
    return o;
}

// A second call on the same observer does nothing, as long as the observer has not been freed yet.
void lv_observer_remove(lv_observer_t* observer)
{
    if (!observer || observer->removed) {
        return;
    }
    if (observer->forObject && observer->target) {
        auto& list = objectObservers(static_cast<lv_obj_t*>(observer->target));
        std::erase(list, observer);
    }
    unlink(observer);
    release(observer);
}

// Works on a copy because each removal erases from the object's list; a null subject removes every
// observer of the object.
void lv_obj_remove_from_subject(lv_obj_t* obj, lv_subject_t* subject)
{
    if (!obj) {
        return;
    }
    std::vector<lv_observer_t*> mine = objectObservers(obj);
    for (lv_observer_t* o : mine) {
        if (!subject || o->subject == subject) {
            lv_observer_remove(o);
        }
    }
}

void* lv_observer_get_target(lv_observer_t* observer)
{
    return observer ? observer->target : nullptr;
}

lv_obj_t* lv_observer_get_target_obj(lv_observer_t* observer)
{
    // Casts whatever target holds, whether or not the observer was added for an object.
    return observer ? static_cast<lv_obj_t*>(observer->target) : nullptr;
}

void* lv_observer_get_user_data(const lv_observer_t* observer)
{
    return observer ? observer->user_data : nullptr;
}

lv_subject_t* lv_observer_get_subject(lv_observer_t* observer)
{
    return observer ? observer->subject : nullptr;
}

} // extern "C"
