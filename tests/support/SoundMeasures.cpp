#include "support/SoundMeasures.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace TestSupport::SoundMeasures {

namespace {

constexpr double kWindowSeconds = 0.005;
// How many windows back the level before a note is looked for.
constexpr std::size_t kLookBack = 8;
// A note starts where the level grows by this factor over the lowest level
// just before it, and reaches this share of the loudest window.
constexpr double kRise = 1.6;
constexpr double kShareOfLoudest = 0.2;
// Two notes closer than this count as one.
constexpr double kShortestGapSeconds = 0.06;

std::vector<double> windowLevels(std::span<const float> samples, std::size_t window)
{
    std::vector<double> levels;
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        levels.push_back(rms(samples.subspan(start, window)));
    }
    return levels;
}

} // namespace

double rms(std::span<const float> samples)
{
    if (samples.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (const float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

double peak(std::span<const float> samples)
{
    double largest = 0.0;
    for (const float sample : samples) {
        largest = std::max(largest, std::fabs(static_cast<double>(sample)));
    }
    return largest;
}

std::vector<double> onsetTimes(std::span<const float> samples, double sampleRate)
{
    const auto window = static_cast<std::size_t>(sampleRate * kWindowSeconds);
    const std::vector<double> levels = windowLevels(samples, window);
    std::vector<double> onsets;
    if (levels.empty()) {
        return onsets;
    }
    const double loudest = *std::max_element(levels.begin(), levels.end());
    const double windowSeconds = static_cast<double>(window) / sampleRate;
    for (std::size_t i = 1; i < levels.size(); ++i) {
        const std::size_t from = i > kLookBack ? i - kLookBack : 0;
        const double before = *std::min_element(levels.begin() + static_cast<std::ptrdiff_t>(from),
                                                levels.begin() + static_cast<std::ptrdiff_t>(i));
        const double time = static_cast<double>(i) * windowSeconds;
        const bool rises = levels[i] > kRise * before && levels[i] >= kShareOfLoudest * loudest;
        if (rises && (onsets.empty() || time - onsets.back() >= kShortestGapSeconds)) {
            onsets.push_back(time);
        }
    }
    return onsets;
}

} // namespace TestSupport::SoundMeasures
