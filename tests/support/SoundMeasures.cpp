#include "support/SoundMeasures.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "support/Spectrum.hpp"

namespace TestSupport::SoundMeasures {

namespace {

constexpr double kStepSeconds = 0.005;
constexpr std::size_t kFrame = 1024;
// How many steps back the level before a note is looked for: more than a frame.
constexpr std::size_t kLookBack = 8;
// A note starts where the level grows by this factor over the lowest level
// just before it, and reaches this share of the loudest step.
constexpr double kRise = 1.6;
constexpr double kShareOfLoudest = 0.2;
// Two notes closer than this count as one.
constexpr double kShortestGapSeconds = 0.06;

// The band's level in frames that end at each step.
std::vector<double> bandLevels(std::span<const float> samples, std::size_t step, double sampleRate, double lowest,
                               double highest)
{
    std::vector<double> levels;
    for (std::size_t end = kFrame; end <= samples.size(); end += step) {
        const Spectrum frame(samples.subspan(end - kFrame, kFrame), sampleRate, kFrame);
        levels.push_back(frame.bandLevel(lowest, highest));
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

double crossingFrequency(std::span<const double> samples, double sampleRate)
{
    std::optional<double> first;
    double last = 0.0;
    int periods = -1;
    for (std::size_t index = 1; index < samples.size(); ++index) {
        if (samples[index - 1] < 0.0 && samples[index] >= 0.0) {
            const double crossing
                = static_cast<double>(index - 1) + samples[index - 1] / (samples[index - 1] - samples[index]);
            first = first.value_or(crossing);
            last = crossing;
            ++periods;
        }
    }
    return periods > 0 ? periods * sampleRate / (last - *first) : 0.0;
}

std::vector<double> onsetTimes(std::span<const float> samples, double sampleRate, double lowest, double highest)
{
    const auto step = static_cast<std::size_t>(sampleRate * kStepSeconds);
    const std::vector<double> levels = bandLevels(samples, step, sampleRate, lowest, highest);
    std::vector<double> onsets;
    if (levels.empty()) {
        return onsets;
    }
    const double loudest = *std::max_element(levels.begin(), levels.end());
    for (std::size_t i = 1; i < levels.size(); ++i) {
        const std::size_t from = i > kLookBack ? i - kLookBack : 0;
        const double before = *std::min_element(levels.begin() + static_cast<std::ptrdiff_t>(from),
                                                levels.begin() + static_cast<std::ptrdiff_t>(i));
        // The frame's end: where the new sound has just come in.
        const double time = static_cast<double>(kFrame + i * step) / sampleRate;
        const bool rises = levels[i] > kRise * before && levels[i] >= kShareOfLoudest * loudest;
        if (rises && (onsets.empty() || time - onsets.back() >= kShortestGapSeconds)) {
            onsets.push_back(time);
        }
    }
    return onsets;
}

} // namespace TestSupport::SoundMeasures
