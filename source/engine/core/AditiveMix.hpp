#pragma once

#include "engine/core/IMixStrategy.hpp"

namespace Engine::Core {

// The sum of the blocks scaled by 0.9 / sqrt(number of blocks), each sample
// soft-clipped with tanh. The result is as long as the first block; longer
// blocks are cut, shorter ones count as silence past their end.
class AditiveMix : public IMixStrategy {
public:
    std::shared_ptr<Signal::AudioSignal> mix(const std::vector<std::shared_ptr<Signal::AudioSignal>>& signals) override;
    void mixInto(const std::vector<std::shared_ptr<Signal::AudioSignal>>& signals, const double* levels,
                 double* out) override;
    void mixLanes(const double* samples, size_t blocks, size_t stride, size_t frames, double* out,
                  double* peaks) override;
};

} // namespace Engine::Core
