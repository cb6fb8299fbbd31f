#pragma once

#include <cstddef>
#include <cstdint>

// The block settings handed to every module's process. One per graph; an
// instrument sets frequency and gate for each voice it renders.
struct AudioContext {
    int32_t bufferSize = 512; // frames per block
    int32_t sampleRate = 44100; // Hz
    double frequency = 440.0; // Hz, of the voice being rendered
    bool gate = false; // true while that voice is playing, false while it releases

    // The frames of the block as a count; a negative bufferSize gives none.
    size_t frameCount() const { return bufferSize > 0 ? static_cast<size_t>(bufferSize) : 0; }
};
