#pragma once

namespace Engine::Module {

// One step of a division ring: the note it plays when its position comes up.
struct PolyrhythmicSequencerStep {
    // MIDI note number; the step plays only when it is above 0.
    int note = 0;
    // MIDI velocity, sent as its low byte.
    int velocity = 0;
    bool active = false;
    // The note lasts its step's length divided by this, taken within 1..16.
    int durationStep = 4;
    // Extra delay in degrees of one step (360 = one whole step).
    double offset = 0.0;

    bool operator==(const PolyrhythmicSequencerStep&) const = default;
};

} // namespace Engine::Module
