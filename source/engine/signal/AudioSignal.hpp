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
    // The samples themselves, for readers inside the engine: valid while the
    // reader holds the signal.
    const std::vector<double>& view() const;
    size_t getSampleCount() const;

    // For the module that made the signal, while nothing else holds it
    // (BlockRecycler): `count` samples to fill in place, and the sample
    // count set to `count`.
    double* rewrite(size_t count);

private:
    std::vector<double> samples;
    size_t sampleCount;
};

} // namespace Engine::Signal
