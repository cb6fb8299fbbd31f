#pragma once

#include <memory>
#include <vector>

#include "engine/signal/AudioSignal.hpp"

namespace Engine::Core {

// Sums blocks of audio into one.
class IMixStrategy {
public:
    virtual ~IMixStrategy() = default;

    // An empty list gives an empty pointer.
    virtual std::shared_ptr<Signal::AudioSignal> mix(
        const std::vector<std::shared_ptr<Signal::AudioSignal>>& signals) = 0;
    // The same samples as mix, written to `out`, which holds as many values
    // as the first signal's sample count; an empty list writes nothing.
    virtual void mixInto(const std::vector<std::shared_ptr<Signal::AudioSignal>>& signals, double* out) = 0;
};

} // namespace Engine::Core
