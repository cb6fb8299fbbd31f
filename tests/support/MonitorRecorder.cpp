#include "support/MonitorRecorder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <span>

#include "support/Polling.hpp"
#include "support/SoundMeasures.hpp"

namespace TestSupport {

namespace {

constexpr std::chrono::milliseconds kPoll{20};
constexpr std::size_t kSoundWindow = MonitorRecorder::kSampleRate / 50;
constexpr std::size_t kSilenceWindow = MonitorRecorder::kSampleRate / 10;

} // namespace

MonitorRecorder::MonitorRecorder(const std::string& sink, const Environment& environment, std::filesystem::path file,
                                 int channels)
    : file(std::move(file))
{
    parec.start({"parec", "-d", sink + ".monitor", "--raw", "--format=float32le", "--rate=44100",
                 "--channels=" + std::to_string(channels), "--latency-msec=20"},
                environment, this->file.parent_path(), this->file, this->file.string() + ".log");
}

MonitorRecorder::~MonitorRecorder()
{
    parec.stop();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    std::filesystem::remove(file.string() + ".log", ignored);
}

bool MonitorRecorder::waitUntilRecording(std::chrono::milliseconds timeout)
{
    return waitUntil(
        [&] {
            return sampleCount() > 0;
        },
        timeout, kPoll);
}

std::size_t MonitorRecorder::sampleCount() const
{
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? static_cast<std::size_t>(status.st_size) / sizeof(float) : 0;
}

std::vector<float> MonitorRecorder::samples(std::size_t from) const
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from * sizeof(float)));
    std::vector<float> read;
    if (!in) {
        return read;
    }
    const std::size_t count = sampleCount();
    read.resize(count > from ? count - from : 0);
    in.read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(read.size() * sizeof(float)));
    read.resize(static_cast<std::size_t>(in.gcount()) / sizeof(float));
    return read;
}

bool MonitorRecorder::waitForSamples(std::size_t count, std::chrono::milliseconds timeout)
{
    return waitUntil(
        [&] {
            return sampleCount() >= count;
        },
        timeout, kPoll);
}

std::optional<std::size_t> MonitorRecorder::waitForSound(double level, std::size_t from,
                                                         std::chrono::milliseconds timeout)
{
    std::optional<std::size_t> found;
    std::size_t checked = from;
    waitUntil(
        [&] {
            const std::vector<float> recorded = samples(checked);
            std::size_t start = 0;
            for (; start + kSoundWindow <= recorded.size(); start += kSoundWindow) {
                if (SoundMeasures::rms(std::span(recorded).subspan(start, kSoundWindow)) >= level) {
                    found = checked + start;
                    return true;
                }
            }
            checked += start;
            return false;
        },
        timeout, kPoll);
    return found;
}

bool MonitorRecorder::waitForSilence(double level, std::chrono::milliseconds timeout)
{
    return waitUntil(
        [&] {
            const std::size_t count = sampleCount();
            if (count < kSilenceWindow) {
                return false;
            }
            return SoundMeasures::peak(samples(count - kSilenceWindow)) < level;
        },
        timeout, kPoll);
}

std::vector<float> MonitorRecorder::stop()
{
    parec.stop();
    return samples();
}

} // namespace TestSupport
