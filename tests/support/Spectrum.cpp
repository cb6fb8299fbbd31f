/*
 * Computes a magnitude spectrum in three steps. Samples are Hann-windowed into a zero-padded
 * power-of-two buffer, which an iterative radix-2 FFT transforms in place. The first half of the
 * bins is kept, each scaled by the number of samples used. The query methods read those bins, with
 * binWidth converting bin indices to hertz.
 */
#include "support/Spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

namespace TestSupport {

namespace {

constexpr std::size_t kLongest = std::size_t{1} << 17;

void fourierTransform(std::vector<std::complex<double>>& values)
{
    const std::size_t count = values.size();
    // Bit-reversal reordering, which the butterflies below require, so count must be a power of
    // two; with 8 values, i = 1 pairs with j = 4.
    for (std::size_t i = 1, j = 0; i < count; ++i) {
        std::size_t bit = count >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(values[i], values[j]);
        }
    }
    for (std::size_t length = 2; length <= count; length <<= 1) {
        // Each pass merges transforms of length/2 into transforms of length, rotating factor by
        // e^(-2πi/length) at each step.
        const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(length));
        for (std::size_t start = 0; start < count; start += length) {
            std::complex<double> factor = 1.0;
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> even = values[start + k];
                const std::complex<double> odd = values[start + k + length / 2] * factor;
                values[start + k] = even + odd;
                values[start + k + length / 2] = even - odd;
                factor *= turn;
            }
        }
    }
}

} // namespace

Spectrum::Spectrum(std::span<const float> samples, double sampleRate, std::size_t shortestTransform)
{
    const std::size_t used = std::min(samples.size(), kLongest);
    if (used < 2) {
        return;
    }
    std::size_t count = 2;
    // 1,000 samples with the default shortest of 65,536 give a count of 65,536; binWidth is then
    // 44,100 / 65,536 ≈ 0.673 Hz.
    while (count < used || count < shortestTransform) {
        count *= 2;
    }
    std::vector<std::complex<double>> values(count);
    for (std::size_t i = 0; i < used; ++i) {
        // The window is zero at both ends and 1 in the middle, so the cut edges of the stretch add
        // little leakage.
        const double window
            = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(used - 1)));
        values[i] = samples[i] * window;
    }
    fourierTransform(values);
    binWidth = sampleRate / static_cast<double>(count);
    magnitudes.resize(count / 2);
    for (std::size_t i = 0; i < magnitudes.size(); ++i) {
        magnitudes[i] = std::abs(values[i]) / static_cast<double>(used);
    }
}

double Spectrum::strongestFrequency(double lowest, double highest) const
{
    // Bin 0 and the last bin are skipped, so the chosen peak has a neighbour on each side for the
    // fit.
    const auto first = static_cast<std::size_t>(std::max(1.0, std::ceil(lowest / binWidth)));
    const auto last = std::min(magnitudes.size() - 2, static_cast<std::size_t>(highest / binWidth));
    if (magnitudes.size() < 3 || first > last) {
        return 0.0;
    }
    std::size_t best = first;
    for (std::size_t i = first; i <= last; ++i) {
        if (magnitudes[i] > magnitudes[best]) {
            best = i;
        }
    }
    // A parabola through the log magnitudes of the peak and its neighbours.
    const double left = std::log(magnitudes[best - 1] + 1e-30);
    const double centre = std::log(magnitudes[best] + 1e-30);
    const double right = std::log(magnitudes[best + 1] + 1e-30);
    const double curvature = left - 2.0 * centre + right;
    // Log magnitudes 0, 1 and 0.5 around the peak give a curvature of -1.5 and a shift of 0.5 ·
    // -0.5 / -1.5 ≈ 0.17 bin to the right; the 1e-30 keeps log away from zero.
    const double shift = curvature != 0.0 ? 0.5 * (left - right) / curvature : 0.0;
    return (static_cast<double>(best) + shift) * binWidth;
}

double Spectrum::levelNear(double frequency, double tolerance) const
{
    double level = 0.0;
    // Starts at the bin at or below frequency − tolerance, so that bin counts even when it lies
    // slightly outside the range.
    const auto first = static_cast<std::size_t>(std::max(0.0, std::floor((frequency - tolerance) / binWidth)));
    for (std::size_t i = first; i < magnitudes.size() && static_cast<double>(i) * binWidth <= frequency + tolerance;
         ++i) {
        level = std::max(level, magnitudes[i]);
    }
    return level;
}

double Spectrum::bandLevel(double lowest, double highest) const
{
    double energy = 0.0;
    for (std::size_t i = 0; i < magnitudes.size(); ++i) {
        const double frequency = static_cast<double>(i) * binWidth;
        if (frequency >= lowest && frequency <= highest) {
            energy += magnitudes[i] * magnitudes[i];
        }
    }
    return std::sqrt(energy);
}

} // namespace TestSupport
