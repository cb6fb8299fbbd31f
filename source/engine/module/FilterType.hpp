#pragma once

namespace Engine::Module {

// Instrument files and messages name the values "lowpass", "highpass" and
// "bandpass"; exports write the integer.
enum class FilterType : int {
    LowPass = 0,
    HighPass = 1,
    BandPass = 2,
};

} // namespace Engine::Module
