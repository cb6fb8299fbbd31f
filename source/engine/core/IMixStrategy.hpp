#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/signal/AudioSignal.hpp"

namespace Engine::Core {

// Sums blocks of audio into one.
class IMixStrategy {
public:
    virtual ~IMixStrategy() = default;

    // An empty list gives an empty pointer.
    virtual std::shared_ptr<Signal::AudioSignal> mix(const std::vector<std::shared_ptr<Signal::AudioSignal>>& signals)
        = 0;
    // The same samples as mix of the signals each first scaled by its level
    // (levels[k] for signals[k]; null for none), written to `out`, which
    // holds as many values as the first signal's sample count; an empty list
    // writes nothing. A level that differs from its previousLevels[k] (null
    // for none) moves there in even steps over the block, reaching levels[k]
    // at its last sample, so that a change of level never steps.
    virtual void mixInto(const std::vector<std::shared_ptr<Signal::AudioSignal>>& signals, const double* levels,
                         const double* previousLevels, double* out)
        = 0;
    // The samples of mix, up to rounding (it sums the blocks in groups of
    // lanes), of `blocks` blocks of `frames` samples each, laid out block by
    // block within each frame (the sample of block k at frame i at
    // [i * stride + k]), written to `out` (`frames` values); the
    // largest magnitude of block k goes to peaks[k] (NaN passed over).
    virtual void mixLanes(const double* samples, size_t blocks, size_t stride, size_t frames, double* out,
                          double* peaks)
        = 0;
};

} // namespace Engine::Core
