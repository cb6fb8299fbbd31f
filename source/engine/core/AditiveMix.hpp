#pragma once

#include "engine/core/IMixStrategy.hpp"

namespace Engine::Core {

// The sum of the blocks, each scaled by one fixed gain, every sample
// soft-clipped with the hyperbolic tangent
// (Util::hyperbolicTangent). The gain does not depend on how many blocks there
// are, so a block's level never changes when others come or go. The result
// is as long as the first block; longer blocks are cut, shorter ones count as
// silence past their end.
class AditiveMix : public IMixStrategy {
public:
    explicit AditiveMix(double gain);

    double getGain() const;

    std::shared_ptr<Signal::AudioSignal> mix(const std::vector<std::shared_ptr<Signal::AudioSignal>>& signals) override;
    void mixInto(const std::vector<std::shared_ptr<Signal::AudioSignal>>& signals, const double* levels,
                 const double* previousLevels, double* out) override;
    void mixLanes(const double* samples, size_t blocks, size_t stride, size_t frames, double* out,
                  double* peaks) override;

private:
    double gain;
};

} // namespace Engine::Core
