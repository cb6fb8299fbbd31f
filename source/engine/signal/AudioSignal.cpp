#include "engine/signal/AudioSignal.hpp"

#include <utility>

#include "engine/signal/SignalType.hpp"

namespace Engine::Signal {

AudioSignal::AudioSignal(std::vector<double> samples, size_t sampleCount)
    : ISignal(SignalType::Audio), samples(std::move(samples)), sampleCount(sampleCount)
{
}

std::vector<double> AudioSignal::getSamples() const
{
    return samples;
}

size_t AudioSignal::getSampleCount() const
{
    return sampleCount;
}

} // namespace Engine::Signal
