#pragma once

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/SoundRecording.hpp"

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
class MonitorRecorder : public SoundRecording {
public:
    static constexpr int kSampleRate = 44100;

    // `environment` names the server (PULSE_SERVER); the file is removed when
    // the recorder goes.
    MonitorRecorder(const std::string& sink, const Environment& environment, std::filesystem::path file,
                    int channels = 1);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    unsigned int sampleRate() const override { return kSampleRate; }

    // True once parec has delivered its first samples.
    bool waitUntilRecording(std::chrono::milliseconds timeout);
    std::size_t sampleCount() const override;
    std::vector<float> samples(std::size_t from = 0) const override;

    // Ends the recording and gives everything recorded.
    std::vector<float> stop();

    ChildProcess& process() { return parec; }

private:
    std::filesystem::path file;
    ChildProcess parec;
};

} // namespace TestSupport
