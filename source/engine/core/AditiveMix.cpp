#include "engine/core/AditiveMix.hpp"

#include "engine/util/VectorKernel.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace Engine::Core {

namespace {

// A few frames at a time, so that their sums, each taken block by block in
// order from 0, run side by side.
QV_VECTOR_KERNEL
void mixSideBySide(const double* samples, size_t blocks, size_t stride, size_t frames, double gain, double* out)
{
    constexpr size_t kFramesAtOnce = 8;
    for (size_t start = 0; start < frames; start += kFramesAtOnce) {
        const size_t count = std::min(kFramesAtOnce, frames - start);
        std::array<double, kFramesAtOnce> sums{};
        for (size_t block = 0; block < blocks; ++block) {
            for (size_t k = 0; k < count; ++k) {
                sums[k] += gain * samples[(start + k) * stride + block];
            }
        }
        for (size_t k = 0; k < count; ++k) {
            out[start + k] = std::tanh(sums[k]);
        }
    }
}

} // namespace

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

void AditiveMix::mixLanes(const double* samples, size_t blocks, size_t stride, size_t frames, double* out)
{
    if (blocks == 0) {
        return;
    }
    mixSideBySide(samples, blocks, stride, frames, 0.9 / std::sqrt(static_cast<double>(blocks)), out);
}

} // namespace Engine::Core
