#pragma once

namespace Engine::Module {

// Instrument files and messages name the values "sine", "square", "triangle",
// "sawtooth" and "noise"; exports write the integer.
enum class WaveformType : int {
    Sine = 0,
    Square = 1,
    Triangle = 2,
    Sawtooth = 3,
    Noise = 4,
};

} // namespace Engine::Module
