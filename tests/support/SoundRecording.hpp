#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace TestSupport {

// A mono recording that grows while the test runs, whatever records it: the
// samples so far, their rate, and waits for what a sound test needs. A
// sample's index is its time: silence is recorded while nothing plays.
class SoundRecording {
public:
    virtual ~SoundRecording() = default;

    virtual unsigned int sampleRate() const = 0;
    virtual std::size_t sampleCount() const = 0;
    // The samples recorded so far from index `from` on.
    virtual std::vector<float> samples(std::size_t from = 0) const = 0;

    // Waits until `count` samples exist.
    bool waitForSamples(std::size_t count, std::chrono::milliseconds timeout);
    // The index of the first 20 ms window at or after `from` whose RMS is at
    // least `level`, waited for.
    std::optional<std::size_t> waitForSound(double level, std::size_t from, std::chrono::milliseconds timeout);
    // Waits until the latest 100 ms hold no sample of magnitude `level` or more.
    bool waitForSilence(double level, std::chrono::milliseconds timeout);
};

} // namespace TestSupport
