#pragma once

#include <vector>

namespace Engine::Module {

// One track of the step sequencer: a note played on every step whose flag is set.
struct SequencerTrack {
    int noteNumber = 0; // MIDI note, sent as its low byte
    int velocity = 0; // sent as its low byte
    std::vector<bool> pattern; // plays on step k when flag k exists and is set
};

} // namespace Engine::Module
