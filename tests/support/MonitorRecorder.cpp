/*
 * Runs parec on a PulseAudio sink's monitor with its standard output redirected straight into the
 * recording file, and reads that file while it grows. sampleCount() derives the count from the
 * file's size alone. samples() reads raw floats from an offset. stop() ends parec before reading
 * everything, and the destructor deletes the file and parec's log.
 */
#include "support/MonitorRecorder.hpp"

#include <sys/stat.h>

#include <fstream>

#include "support/Polling.hpp"

namespace TestSupport {

namespace {

constexpr std::chrono::milliseconds kPoll{20};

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
    // Interleaved values are counted, not frames: 352,800 bytes give 88,200 floats, 2 s mono or 1
    // s stereo. A float only partly written is dropped by the integer division.
    return ::stat(file.c_str(), &status) == 0 ? static_cast<std::size_t>(status.st_size) / sizeof(float) : 0;
}

std::vector<float> MonitorRecorder::samples(std::size_t from) const
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from * sizeof(float)));
    std::vector<float> read;
    // Only a file that could not be opened gives an empty result here.
    if (!in) {
        return read;
    }
    const std::size_t count = sampleCount();
    // The size is taken after opening, and parec may have added more since. An offset past the end
    // reads nothing.
    read.resize(count > from ? count - from : 0);
    in.read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(read.size() * sizeof(float)));
    // gcount trims the vector to what was really read, in case the file is shorter than stat
    // reported.
    read.resize(static_cast<std::size_t>(in.gcount()) / sizeof(float));
    return read;
}

std::vector<float> MonitorRecorder::stop()
{
    parec.stop();
    return samples();
}

} // namespace TestSupport
