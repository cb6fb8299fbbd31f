#include "engine/core/AditiveMix.hpp"

#include "engine/util/LaneMath.hpp"
#include "engine/util/VectorKernel.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace Engine::Core {

namespace {

using Util::keepPeak;
using Util::kLaneVectorWidth;
using Util::LaneVector;

// Blocks mixed eight at a time: as many as an instrument has voices.
constexpr size_t kMaxBlocksSideBySide = 2 * kLaneVectorWidth;

// Each value soft-clipped in place, the vector unit's lanes at a time: every
// lane gives what the same function gives a lone double.
struct SoftClip {
    double* values;
    size_t count;

    template <typename Lane> [[gnu::always_inline]] void operator()() const
    {
        constexpr size_t kWidth = Util::kLanesIn<Lane>;
        size_t i = 0;
        for (; i + kWidth <= count; i += kWidth) {
            Util::storeLanes(values + i, Util::hyperbolicTangent(Util::loadLanes<Lane>(values + i)));
        }
        for (; i < count; ++i) {
            values[i] = Util::hyperbolicTangent(values[i]);
        }
    }
};

void softClip(double* values, size_t count)
{
    Util::onVectorUnit(SoftClip{values, count});
}

// One frame's sum gains a block's sample; each frame's sum is taken block by
// block in order from 0.
template <typename Lane> [[gnu::always_inline]] inline void addBlock(Lane& sum, double gain, const Lane& sample)
{
    sum += gain * sample;
}

// Rows of eight lanes in, columns of eight rows out: rows[c][r] becomes
// what rows[r][c] was.
[[gnu::always_inline]] inline void transpose(LaneVector (&rows)[kLaneVectorWidth])
{
    LaneVector pairs[kLaneVectorWidth];
    for (size_t r = 0; r < kLaneVectorWidth; r += 2) {
        pairs[r] = __builtin_shufflevector(rows[r], rows[r + 1], 0, 8, 2, 10, 4, 12, 6, 14);
        pairs[r + 1] = __builtin_shufflevector(rows[r], rows[r + 1], 1, 9, 3, 11, 5, 13, 7, 15);
    }
    LaneVector quads[kLaneVectorWidth];
    for (size_t r = 0; r < kLaneVectorWidth; r += 4) {
        for (size_t q = 0; q < 2; ++q) {
            quads[r + q] = __builtin_shufflevector(pairs[r + q], pairs[r + q + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            quads[r + q + 2] = __builtin_shufflevector(pairs[r + q], pairs[r + q + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    }
    for (size_t c = 0; c < kLaneVectorWidth / 2; ++c) {
        rows[c] = __builtin_shufflevector(quads[c], quads[c + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        rows[c + 4] = __builtin_shufflevector(quads[c], quads[c + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Eight frames from `start`, their sums side by side: each eight lanes of
// the frames' rows are turned into eight columns of frames; each block's
// peak is taken over the rows. `stride` is a multiple of eight.
[[gnu::always_inline]] inline void mixEightFrames(const double* samples, size_t blocks, size_t stride, size_t start,
                                                  double gain, double* out, double* peaks)
{
    LaneVector sums{};
    for (size_t first = 0; first < blocks; first += kLaneVectorWidth) {
        LaneVector rows[kLaneVectorWidth];
        LaneVector peak;
        std::memcpy(&peak, peaks + first, sizeof peak);
        for (size_t r = 0; r < kLaneVectorWidth; ++r) {
            std::memcpy(&rows[r], samples + (start + r) * stride + first, sizeof rows[r]);
            keepPeak(peak, rows[r]);
        }
        std::memcpy(peaks + first, &peak, sizeof peak);
        transpose(rows);
        for (size_t c = 0; c < kLaneVectorWidth && first + c < blocks; ++c) {
            addBlock(sums, gain, rows[c]);
        }
    }
    std::memcpy(out + start, &sums, sizeof sums);
}

// Eight frames of one block laid out frame after frame.
[[gnu::always_inline]] inline void mixEightFramesOfOne(const double* samples, size_t start, double gain, double* out,
                                                       LaneVector& peak)
{
    LaneVector frames;
    std::memcpy(&frames, samples + start, sizeof frames);
    keepPeak(peak, frames);
    LaneVector sums{};
    addBlock(sums, gain, frames);
    std::memcpy(out + start, &sums, sizeof sums);
}

// One frame, block after block.
[[gnu::always_inline]] inline void mixFrame(const double* samples, size_t blocks, size_t stride, size_t frame,
                                            double gain, double* out, double* peaks)
{
    double sum = 0.0;
    for (size_t block = 0; block < blocks; ++block) {
        const double sample = samples[frame * stride + block];
        addBlock(sum, gain, sample);
        keepPeak(peaks[block], sample);
    }
    out[frame] = sum;
}

QV_VECTOR_KERNEL
void mixSideBySide(const double* samples, size_t blocks, size_t stride, size_t frames, double gain, double* out,
                   double* peaks)
{
    if (blocks > kMaxBlocksSideBySide) {
        std::fill(peaks, peaks + blocks, 0.0);
        for (size_t frame = 0; frame < frames; ++frame) {
            mixFrame(samples, blocks, stride, frame, gain, out, peaks);
        }
        return;
    }
    // Room for the lanes a row of eight reads past the last block.
    std::array<double, kMaxBlocksSideBySide> lanePeaks{};
    size_t frame = 0;
    if (stride == 1) {
        LaneVector peak{};
        for (; frame + kLaneVectorWidth <= frames; frame += kLaneVectorWidth) {
            mixEightFramesOfOne(samples, frame, gain, out, peak);
        }
        for (size_t k = 0; k < kLaneVectorWidth; ++k) {
            keepPeak(lanePeaks[0], peak[k]);
        }
    } else if (stride % kLaneVectorWidth == 0) {
        for (; frame + kLaneVectorWidth <= frames; frame += kLaneVectorWidth) {
            mixEightFrames(samples, blocks, stride, frame, gain, out, lanePeaks.data());
        }
    }
    for (; frame < frames; ++frame) {
        mixFrame(samples, blocks, stride, frame, gain, out, lanePeaks.data());
    }
    std::copy_n(lanePeaks.begin(), blocks, peaks);
}

} // namespace

AditiveMix::AditiveMix(double gain) : gain(gain) {}

double AditiveMix::getGain() const
{
    return gain;
}

std::shared_ptr<Signal::AudioSignal> AditiveMix::mix(const std::vector<std::shared_ptr<Signal::AudioSignal>>& signals)
{
    if (signals.empty()) {
        return nullptr;
    }
    const size_t length = signals.front()->getSampleCount();
    std::vector<double> sum(length);
    mixInto(signals, nullptr, nullptr, sum.data());
    return std::make_shared<Signal::AudioSignal>(std::move(sum), length);
}

void AditiveMix::mixInto(const std::vector<std::shared_ptr<Signal::AudioSignal>>& signals, const double* levels,
                         const double* previousLevels, double* out)
{
    if (signals.empty()) {
        return;
    }
    const size_t length = signals.front()->getSampleCount();

    std::fill(out, out + length, 0.0);
    for (size_t k = 0; k < signals.size(); ++k) {
        const std::vector<double>& samples = signals[k]->view();
        const size_t shared = std::min(length, std::min(samples.size(), signals[k]->getSampleCount()));
        // A level of 1 leaves every sample as it is.
        const double level = levels == nullptr ? 1.0 : levels[k];
        const double from = previousLevels == nullptr ? level : previousLevels[k];
        if (from == level) {
            for (size_t i = 0; i < shared; ++i) {
                out[i] += gain * (samples[i] * level);
            }
            continue;
        }
        const double step = (level - from) / static_cast<double>(length);
        for (size_t i = 0; i < shared; ++i) {
            const double ramped = i + 1 == length ? level : from + step * static_cast<double>(i + 1);
            out[i] += gain * (samples[i] * ramped);
        }
    }
    softClip(out, length);
}

void AditiveMix::mixLanes(const double* samples, size_t blocks, size_t stride, size_t frames, double* out,
                          double* peaks)
{
    if (blocks == 0) {
        return;
    }
    mixSideBySide(samples, blocks, stride, frames, gain, out, peaks);
    softClip(out, frames);
}

} // namespace Engine::Core
