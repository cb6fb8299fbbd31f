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
};

} // namespace Engine::Core
