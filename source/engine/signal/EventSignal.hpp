#pragma once

#include <array>
#include <cstdint>

#include "engine/signal/EventType.hpp"
#include "engine/signal/ISignal.hpp"

namespace Engine::Signal {

// A note event. Receivers read the note and the velocity through getData():
// [0] the MIDI note, [1] the velocity (0 to 127; divide by 127 for a level).
class EventSignal : public ISignal {
public:
    // sampleOffset: the frame of the current block the event falls on, 0 when
    // the sender has no finer timing.
    EventSignal(int eventType, uint8_t note, uint8_t velocity, int sampleOffset = 0);
    // A note-on of note 0 at velocity 0, for a pool (SignalPool) to set.
    EventSignal();

    // For the sender that made the signal, while nothing else holds it: the
    // values of a new signal, in place.
    void set(int newEventType, uint8_t note, uint8_t velocity, int newSampleOffset);

    int getEventType() const;
    const uint8_t* getData() const;
    int getSampleOffset() const;

private:
    int eventType;
    int sampleOffset;
    std::array<uint8_t, 2> noteAndVelocity;
};

} // namespace Engine::Signal
