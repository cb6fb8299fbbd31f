#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace TestSupport {

// The magnitude spectrum of a stretch of sound: at most 2^17 samples under a
// Hann window, zero-padded to a power of two of at least `shortestTransform`.
// With the default, bins are 0.67 Hz or finer at 44,100 Hz, so a peak is
// placed well within a hertz even from a short stretch.
class Spectrum {
public:
    static constexpr std::size_t kFinestTransform = std::size_t{1} << 16;

    Spectrum(std::span<const float> samples, double sampleRate, std::size_t shortestTransform = kFinestTransform);

    // The frequency of the strongest peak between lowest and highest, refined
    // between bins.
    double strongestFrequency(double lowest, double highest) const;
    // The largest magnitude within tolerance of frequency.
    double levelNear(double frequency, double tolerance) const;
    // The root of the summed squared magnitudes from lowest to highest.
    double bandLevel(double lowest, double highest) const;

private:
    double binWidth = 1.0;
    std::vector<double> magnitudes;
};

} // namespace TestSupport
