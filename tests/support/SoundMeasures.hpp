#pragma once

#include <span>
#include <vector>

// Measures of recorded sound, for tests that listen to what was played.
namespace TestSupport::SoundMeasures {

double rms(std::span<const float> samples);
double peak(std::span<const float> samples);

// The times in seconds at which notes start: where the level, followed in
// windows of 5 ms, rises well above what it was just before.
std::vector<double> onsetTimes(std::span<const float> samples, double sampleRate);

} // namespace TestSupport::SoundMeasures
