#pragma once

#include <cstddef>
#include <vector>

#include "common/IEvent.hpp"

namespace Common {

// A copy of one block of output samples.
class AudioWaveEvent : public IEvent {
public:
    // count is cut to the number of samples given.
    AudioWaveEvent(std::vector<double> samples, std::size_t count);

    void dispatch(IEventHandler& handler) override;

    const std::vector<double>& getSamples() const { return samples; }
    std::size_t getCount() const { return count; }

private:
    std::vector<double> samples;
    std::size_t count;
};

} // namespace Common
