#pragma once

// The values that the engine's numeric module parameters are held to, by the
// parameter's name, wherever a value comes from outside: the instrument loader
// bounds what a preset file gives a module, the preset reader bounds the knobs
// and envelopes whose values the instrument screen sends, and the modules'
// message handlers bound what a message sets. Without a bound a pitch of 1e308
// makes an oscillator's frequency infinite (or 0, a constant offset), and a
// position near the int limit overflows the layout.

#include <algorithm>
#include <array>
#include <string_view>

namespace Common {

struct ParameterRange {
    std::string_view name;
    double low;
    double high;
};

inline constexpr std::array<ParameterRange, 7> kParameterRanges = {{
    {"pitch", -24.0, 24.0}, // semitones: the two octaves the keyboard spans
    {"attack", 0.0, 60.0}, // seconds
    {"decay", 0.0, 60.0},
    {"release", 0.0, 60.0},
    {"sustain", 0.0, 1.0},
    {"cutoff", 20.0, 20000.0}, // Hz
    {"resonance", 0.1, 40.0},
}};

// Any other numeric value read from a file keeps within this magnitude.
inline constexpr double kMaxParameterMagnitude = 100000.0;

// The value held to its parameter's range, or to the magnitude above for a
// name without one. NaN, which no JSON number gives, becomes the low end.
inline double boundedParameter(std::string_view name, double value)
{
    double low = -kMaxParameterMagnitude;
    double high = kMaxParameterMagnitude;
    for (const ParameterRange& range : kParameterRanges) {
        if (range.name == name) {
            low = range.low;
            high = range.high;
        }
    }
    return value >= low ? std::min(value, high) : low;
}

// Whether the value is already within its parameter's range.
inline bool isWithinRange(std::string_view name, double value)
{
    return boundedParameter(name, value) == value;
}

} // namespace Common
