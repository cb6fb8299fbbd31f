/*
 * Builds waits on top of the recording's virtual accessors, each passing a condition to waitUntil
 * with a 20 ms poll and the caller's timeout.
 */
#include "support/SoundRecording.hpp"

#include <span>

#include "support/Polling.hpp"
#include "support/SoundMeasures.hpp"

namespace TestSupport {

namespace {

constexpr std::chrono::milliseconds kPoll{20};

} // namespace

bool SoundRecording::waitForSamples(std::size_t count, std::chrono::milliseconds timeout)
{
    return waitUntil(
        [&] {
            return sampleCount() >= count;
        },
        timeout, kPoll);
}

std::optional<std::size_t> SoundRecording::waitForSound(double level, std::size_t from,
                                                        std::chrono::milliseconds timeout)
{
    // The windows are 20 ms long, which is 960 samples at 48,000 Hz; a rate under 50 gives 0 and
    // no search at all.
    const std::size_t window = sampleRate() / 50;
    std::optional<std::size_t> found;
    if (window == 0) {
        return found;
    }
    std::size_t checked = from;
    waitUntil(
        [&] {
            const std::vector<float> recorded = samples(checked);
            std::size_t start = 0;
            for (; start + window <= recorded.size(); start += window) {
                if (SoundMeasures::rms(std::span(recorded).subspan(start, window)) >= level) {
                    found = checked + start;
                    return true;
                }
            }
            // Only whole windows move the start on, so a partial window at the end is read again,
            // longer, on the next poll, and windows already found below level are not rechecked.
            checked += start;
            return false;
        },
        timeout, kPoll);
    return found;
}

bool SoundRecording::waitForSilence(double level, std::chrono::milliseconds timeout)
{
    // The last 100 ms; until that much has been recorded, or when the rate is under 10, the wait
    // cannot succeed.
    const std::size_t window = sampleRate() / 10;
    return waitUntil(
        [&] {
            const std::size_t count = sampleCount();
            if (window == 0 || count < window) {
                return false;
            }
            return SoundMeasures::peak(samples(count - window)) < level;
        },
        timeout, kPoll);
}

} // namespace TestSupport
