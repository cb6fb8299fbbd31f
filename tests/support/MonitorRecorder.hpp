#pragma once

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.hpp"

namespace TestSupport {

// Whether the test harness gave a PulseAudio server to play to and record from.
inline bool soundServerConfigured()
{
    return std::getenv("PULSE_SERVER") != nullptr;
}

// parec recording a PulseAudio sink's monitor as raw 32-bit float samples at
// 44,100 Hz into a file, readable while it grows: mono, or with `channels`
// of 2 left and right interleaved. The monitor streams silence while nothing
// plays, so a sample's index is its time.
class MonitorRecorder {
public:
    static constexpr int kSampleRate = 44100;

    // `environment` names the server (PULSE_SERVER); the file is removed when
    // the recorder goes.
    MonitorRecorder(const std::string& sink, const Environment& environment, std::filesystem::path file,
                    int channels = 1);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // True once parec has delivered its first samples.
    bool waitUntilRecording(std::chrono::milliseconds timeout);
    std::size_t sampleCount() const;
    // The samples recorded so far from index `from` on.
    std::vector<float> samples(std::size_t from = 0) const;

    // Waits until `count` samples exist.
    bool waitForSamples(std::size_t count, std::chrono::milliseconds timeout);
    // The index of the first 20 ms window at or after `from` whose RMS is at
    // least `level`, waited for.
    std::optional<std::size_t> waitForSound(double level, std::size_t from, std::chrono::milliseconds timeout);
    // Waits until the latest 100 ms hold no sample of magnitude `level` or more.
    bool waitForSilence(double level, std::chrono::milliseconds timeout);

    // Ends the recording and gives everything recorded.
    std::vector<float> stop();

    ChildProcess& process() { return parec; }

private:
    std::filesystem::path file;
    ChildProcess parec;
};

} // namespace TestSupport
