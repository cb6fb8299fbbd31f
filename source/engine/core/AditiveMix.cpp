#include "engine/core/AditiveMix.hpp"

#include "engine/util/LaneMath.hpp"
#include "engine/util/VectorKernel.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace Engine::Core {

namespace {

// As many as an instrument has voices.
constexpr size_t kMaxBlocksSideBySide = 16;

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

// Each lane's largest magnitude so far, NaN passed over. The largest of a set
// of magnitudes is the same value whatever order they are taken in.
inline double largerPeak(double peak, double sample)
{
    const double size = std::fabs(sample);
    return size > peak ? size : peak;
}
template <std::size_t N>
[[gnu::always_inline]] inline Util::Lanes<N> largerPeak(const Util::Lanes<N>& peak, const Util::Lanes<N>& sample)
{
    const Util::Lanes<N> size = Util::magnitude(sample);
    return Util::Lanes<N>(size.values > peak.values ? size.values : peak.values);
}

// Rows of N lanes in, columns of N rows out: rows[c][r] becomes what
// rows[r][c] was. Each pass swaps the off-diagonal blocks of `Half` lanes
// within blocks of twice that, the largest first.
template <std::size_t Half, std::size_t N, std::size_t... J>
[[gnu::always_inline]] inline void swapBlocks(Util::Lanes<N> (&rows)[N], std::index_sequence<J...>)
{
    for (std::size_t r = 0; r < N; ++r) {
        if ((r & Half) == 0) {
            const auto top = rows[r].values;
            const auto bottom = rows[r + Half].values;
            rows[r].values = __builtin_shufflevector(top, bottom, ((J & Half) != 0 ? N + J - Half : J)...);
            rows[r + Half].values = __builtin_shufflevector(top, bottom, ((J & Half) != 0 ? N + J : J + Half)...);
        }
    }
    if constexpr (Half > 1) {
        swapBlocks<Half / 2>(rows, std::index_sequence<J...>{});
    }
}

template <std::size_t N> [[gnu::always_inline]] inline void transpose(Util::Lanes<N> (&rows)[N])
{
    swapBlocks<N / 2>(rows, std::make_index_sequence<N>{});
}

// Lane numbers from 0, as many as the widest unit has lanes.
constexpr double kLaneNumbers[8] = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};

// Every frame's sum of blocks laid out side by side in each frame, and each
// block's peak (`peaks` starts at 0). The blocks of a lane group's frames are
// summed lane by lane first, group after group, and each frame's lanes last.
struct LaneMix {
    const double* samples;
    size_t blocks;
    size_t stride;
    size_t frames;
    double gain;
    double* out;
    double* peaks;

    // Where the blocks fill whole groups of lanes, the frames as many groups
    // of lanes at a time as the blocks take up; the rest one by one.
    template <typename Lane> [[gnu::always_inline]] void operator()() const
    {
        constexpr size_t kWidth = Util::kLanesIn<Lane>;
        size_t frame = 0;
        if (stride % kWidth == 0 && blocks <= kMaxBlocksSideBySide) {
            // A copy of its own: no store to `out` can change its fields, so
            // they stay in registers.
            const LaneMix mix = *this;
            frame = mix.mixGroups<Lane, kMaxBlocksSideBySide / kWidth>((blocks + kWidth - 1) / kWidth);
        }
        for (; frame < frames; ++frame) {
            mixFrame(frame, peaks);
        }
    }

    // The frames kChains * kWidth at a time, then kWidth at a time, of
    // `groups` groups of lanes (1 to Groups); the count of frames mixed. The
    // groups' count is fixed at compile time, so that their loop unrolls.
    template <typename Lane, std::size_t Groups> [[gnu::always_inline]] size_t mixGroups(size_t groups) const
    {
        if constexpr (Groups > 1) {
            if (groups < Groups) {
                return mixGroups<Lane, Groups - 1>(groups);
            }
        }
        constexpr size_t kWidth = Util::kLanesIn<Lane>;
        // Held in registers.
        Lane groupPeaks[Groups]{};
        const auto lastGroupLanes
            = Util::loadLanes<Lane>(kLaneNumbers) < Lane(static_cast<double>(blocks - (Groups - 1) * kWidth));
        size_t frame = 0;
        for (; frame + kChains * kWidth <= frames; frame += kChains * kWidth) {
            mixFrames<Lane, kChains>(frame, lastGroupLanes, groupPeaks);
        }
        for (; frame + kWidth <= frames; frame += kWidth) {
            mixFrames<Lane, 1>(frame, lastGroupLanes, groupPeaks);
        }
        std::memcpy(peaks, groupPeaks, blocks * sizeof(double));
        return frame;
    }

    // Groups of frames whose sums run side by side, so that one group's
    // chain of additions overlaps the others'.
    static constexpr size_t kChains = 4;

    // Chains * kWidth frames from `start`. Each frame's lanes are summed
    // over the groups of blocks (the last group's lanes past the last block,
    // those not in `lastGroupLanes`, count as 0); the
    // kWidth frames' lane sums are then turned into columns of frames, whose
    // sum is each frame's. The rows' peak is found apart from the block's,
    // so that only one comparison a group waits on the frames before.
    template <typename Lane, std::size_t Chains, std::size_t Groups, typename Mask>
    [[gnu::always_inline]] void mixFrames(size_t start, const Mask& lastGroupLanes, Lane (&groupPeaks)[Groups]) const
    {
        constexpr size_t kWidth = Util::kLanesIn<Lane>;
#pragma GCC unroll 4
        for (size_t chain = 0; chain < Chains; ++chain) {
            const double* rowsAt = samples + (start + chain * kWidth) * stride;
            Lane laneSums[kWidth];
            for (size_t r = 0; r < kWidth; ++r) {
                laneSums[r] = 0.0;
            }
#pragma GCC unroll 16
            for (size_t group = 0; group < Groups; ++group) {
                const size_t first = group * kWidth;
                Lane peak = 0.0;
                for (size_t r = 0; r < kWidth; ++r) {
                    const Lane row = Util::loadLanes<Lane>(rowsAt + r * stride + first);
                    peak = largerPeak(peak, row);
                    laneSums[r] += gain * (group + 1 < Groups ? row : Util::select(lastGroupLanes, row, Lane(0.0)));
                }
                groupPeaks[group] = largerPeak(groupPeaks[group], peak);
            }
            transpose(laneSums);
            Lane sum = laneSums[0];
            for (size_t c = 1; c < kWidth; ++c) {
                sum += laneSums[c];
            }
            Util::storeLanes(out + start + chain * kWidth, sum);
        }
    }

    [[gnu::always_inline]] void mixFrame(size_t frame, double* blockPeaks) const
    {
        double sum = 0.0;
        for (size_t block = 0; block < blocks; ++block) {
            const double sample = samples[frame * stride + block];
            sum += gain * sample;
            blockPeaks[block] = largerPeak(blockPeaks[block], sample);
        }
        out[frame] = sum;
    }
};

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
    std::fill(peaks, peaks + blocks, 0.0);
    Util::onVectorUnit(LaneMix{samples, blocks, stride, frames, gain, out, peaks});
    softClip(out, frames);
}

} // namespace Engine::Core
