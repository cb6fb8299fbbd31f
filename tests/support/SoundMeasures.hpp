#pragma once

#include <span>
#include <vector>

// Measures of recorded sound, for tests that listen to what was played.
namespace TestSupport::SoundMeasures {

double rms(std::span<const float> samples);
double peak(std::span<const float> samples);
// The frequency of a steady tone from its rising zero crossings, placed
// between samples; 0 where fewer than two are found.
double crossingFrequency(std::span<const double> samples, double sampleRate);

// The times in seconds at which notes start: where the level of the band from
// lowest to highest hertz, followed in steps of 5 ms, rises well above what
// it was just before. A band leaves out instruments that sound elsewhere.
std::vector<double> onsetTimes(std::span<const float> samples, double sampleRate, double lowest = 0.0,
                               double highest = 1e9);

} // namespace TestSupport::SoundMeasures
