#pragma once

#include <vector>

#include "engine/module/sequencer/PolyrhythmicSequencerDivision.hpp"

namespace Engine::Module {

// One ring of the polyrhythm: its divisions, in the order they arrived. All
// divisions of all circles of a track share one cycle.
struct PolyrhythmicSequencerCircle {
    std::vector<PolyrhythmicSequencerDivision> divisions;
};

} // namespace Engine::Module
