/*
 * Carries wave samples to a handler's onAudioWave, with the count clamped to the samples held so
 * no read passes them.
 */
#include "common/AudioWaveEvent.hpp"

#include <algorithm>
#include <utility>

namespace Common {

AudioWaveEvent::AudioWaveEvent(std::vector<double> samples, std::size_t count)
    : samples(std::move(samples))
    , count(std::min(count, this->samples.size()))
{
}

void AudioWaveEvent::dispatch(IEventHandler& handler)
{
    handler.onAudioWave(samples.data(), count);
}

} // namespace Common
