#pragma once

#include <cstddef>
#include <vector>

#include "engine/signal/ISignal.hpp"

namespace Engine::Signal {

// One block of audio samples.
class AudioSignal : public ISignal {
public:
    AudioSignal(std::vector<double> samples, size_t sampleCount);

    // A copy on every call; read it once per block.
    std::vector<double> getSamples() const;
    size_t getSampleCount() const;

private:
    std::vector<double> samples;
    size_t sampleCount;
};

} // namespace Engine::Signal
