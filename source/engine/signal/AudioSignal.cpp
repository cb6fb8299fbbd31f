/*
 * An audio block holding a sample vector and a separate count; the constructor takes the count as
 * given without checking it against the vector's size.
 */
#include "engine/signal/AudioSignal.hpp"

#include <utility>

#include "engine/signal/SignalType.hpp"

namespace Engine::Signal {

AudioSignal::AudioSignal(std::vector<double> samples, size_t sampleCount)
    : ISignal(SignalType::Audio)
    , samples(std::move(samples))
    , sampleCount(sampleCount)
{
}

std::vector<double> AudioSignal::getSamples() const
{
    return samples;
}

const std::vector<double>& AudioSignal::view() const
{
    return samples;
}

double* AudioSignal::rewrite(size_t count)
{
    // The vector is resized to exactly count and the count set to match, so after rewrite the two
    // always agree.
    samples.resize(count);
    sampleCount = count;
    return samples.data();
}

size_t AudioSignal::getSampleCount() const
{
    return sampleCount;
}

} // namespace Engine::Signal
