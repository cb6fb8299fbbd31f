#include "engine/core/AditiveMix.hpp"

#include <algorithm>
#include <cmath>

namespace Engine::Core {

std::shared_ptr<Signal::AudioSignal> AditiveMix::mix(const std::vector<std::shared_ptr<Signal::AudioSignal>>& signals)
{
    if (signals.empty()) {
        return nullptr;
    }
    const size_t length = signals.front()->getSampleCount();
    std::vector<double> sum(length);
    mixInto(signals, sum.data());
    return std::make_shared<Signal::AudioSignal>(std::move(sum), length);
}

void AditiveMix::mixInto(const std::vector<std::shared_ptr<Signal::AudioSignal>>& signals, double* out)
{
    if (signals.empty()) {
        return;
    }
    const size_t length = signals.front()->getSampleCount();
    const double gain = 0.9 / std::sqrt(static_cast<double>(signals.size()));

    std::fill(out, out + length, 0.0);
    for (const auto& signal : signals) {
        const std::vector<double>& samples = signal->view();
        const size_t shared = std::min(length, std::min(samples.size(), signal->getSampleCount()));
        for (size_t i = 0; i < shared; ++i) {
            out[i] += gain * samples[i];
        }
    }
    for (size_t i = 0; i < length; ++i) {
        out[i] = std::tanh(out[i]);
    }
}

} // namespace Engine::Core
