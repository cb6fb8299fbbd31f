#pragma once

#include <cstddef>
#include <vector>

namespace Engine::Module {

// One playing slot of the sampler, with its own copy of the sample.
struct SamplerVoice {
    std::vector<double> samples;
    size_t position = 0; // next sample to play
    int note = -1;
    double velocity = 0.0; // gain: the event velocity / 127
    bool active = false;
    int sampleRate = 44100; // the sample's; playback takes one sample per frame
};

} // namespace Engine::Module
