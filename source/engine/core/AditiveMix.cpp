#include "engine/core/AditiveMix.hpp"

#include "engine/util/VectorKernel.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace Engine::Core {

namespace {

// A few frames at a time, so that their sums, each taken block by block in
// order from 0, run side by side; each block's peak is taken as its samples
// are read. The largest of a set of magnitudes is the same value whatever
// order they are taken in.
QV_VECTOR_KERNEL
void mixSideBySide(const double* samples, size_t blocks, size_t stride, size_t frames, double gain, double* out,
                   double* peaks)
{
    constexpr size_t kFramesAtOnce = 8;
    std::fill(peaks, peaks + blocks, 0.0);
    for (size_t start = 0; start < frames; start += kFramesAtOnce) {
        const size_t count = std::min(kFramesAtOnce, frames - start);
        std::array<double, kFramesAtOnce> sums{};
        for (size_t block = 0; block < blocks; ++block) {
            double peak = peaks[block];
            for (size_t k = 0; k < count; ++k) {
                const double sample = samples[(start + k) * stride + block];
                sums[k] += gain * sample;
                const double magnitude = std::abs(sample);
                peak = magnitude > peak ? magnitude : peak;
            }
            peaks[block] = peak;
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
    mixInto(signals, nullptr, sum.data());
    return std::make_shared<Signal::AudioSignal>(std::move(sum), length);
}

void AditiveMix::mixInto(const std::vector<std::shared_ptr<Signal::AudioSignal>>& signals, const double* levels,
                         double* out)
{
    if (signals.empty()) {
        return;
    }
    const size_t length = signals.front()->getSampleCount();
    const double gain = 0.9 / std::sqrt(static_cast<double>(signals.size()));

    std::fill(out, out + length, 0.0);
    for (size_t k = 0; k < signals.size(); ++k) {
        const std::vector<double>& samples = signals[k]->view();
        const size_t shared = std::min(length, std::min(samples.size(), signals[k]->getSampleCount()));
        // A level of 1 leaves every sample as it is.
        const double level = levels == nullptr ? 1.0 : levels[k];
        for (size_t i = 0; i < shared; ++i) {
            out[i] += gain * (samples[i] * level);
        }
    }
    for (size_t i = 0; i < length; ++i) {
        out[i] = std::tanh(out[i]);
    }
}

void AditiveMix::mixLanes(const double* samples, size_t blocks, size_t stride, size_t frames, double* out,
                          double* peaks)
{
    if (blocks == 0) {
        return;
    }
    mixSideBySide(samples, blocks, stride, frames, 0.9 / std::sqrt(static_cast<double>(blocks)), out, peaks);
}

} // namespace Engine::Core
