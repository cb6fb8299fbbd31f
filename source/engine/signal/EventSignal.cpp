/*
 * Stores one note event as a type code, a frame offset and a two-byte array, whose pointer getData
 * hands to readers.
 */
#include "engine/signal/EventSignal.hpp"

#include "engine/signal/EventType.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Signal {

EventSignal::EventSignal(int eventType, uint8_t note, uint8_t velocity, int sampleOffset)
    : ISignal(SignalType::Event)
    , eventType(eventType)
    , sampleOffset(sampleOffset)
    , noteAndVelocity{note, velocity}
{
}

// Delegates with sampleOffset at its default of 0, making the blank entry that SignalPool later
// fills through set.
EventSignal::EventSignal() : EventSignal(EventType::NoteOn, 0, 0) {}

void EventSignal::set(int newEventType, uint8_t note, uint8_t velocity, int newSampleOffset)
{
    // Overwrites all three fields, so nothing from the signal's previous use carries over.
    eventType = newEventType;
    sampleOffset = newSampleOffset;
    noteAndVelocity = {note, velocity};
}

int EventSignal::getEventType() const
{
    return eventType;
}

const uint8_t* EventSignal::getData() const
{
    // Points into this object's own array, so it is valid only while the reader holds the signal.
    return noteAndVelocity.data();
}

int EventSignal::getSampleOffset() const
{
    return sampleOffset;
}

} // namespace Engine::Signal
