// A measure, not a test of the suite (run with QV_FLOOD_SECONDS set): the
// program plays while a second client floods its GUI-to-engine channel with
// large texts as fast as the channel takes them; the figures are the growth
// of the program's resident memory over the flood and the time from "space"
// to silence during it. QV_FLOOD_PROGRAM measures another build of the
// program; QV_FLOOD_KIND is "junk" (texts that are not JSON, the default) or
// "unhandled" (valid messages of a type nothing handles), or "none" to
// measure the same without a flood.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChannelFlood.hpp"
#include "support/Polling.hpp"
#include "support/ProgramSession.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr double kSilence = 1e-3;
constexpr double kSound = 0.005;
constexpr std::size_t kTextSize = 65000;

fs::path program()
{
    const char* other = std::getenv("QV_FLOOD_PROGRAM");
    return other != nullptr ? fs::path(other) : fs::path(QV_BINARY_DIR) / "quorvane";
}

long residentKilobytes(pid_t process)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

std::string floodText()
{
    const char* kind = std::getenv("QV_FLOOD_KIND");
    if (kind != nullptr && std::string(kind) == "unhandled") {
        return R"({"data":")" + std::string(kTextSize, 'x') + R"(","type":"flood"})";
    }
    return std::string(kTextSize, '#');
}

// How long after `from` the last sound was heard, once a whole second of
// silence has followed it: the gaps between notes are shorter. Empty when
// the sound goes on for 30 s.
std::optional<double> lastSoundAfter(TestSupport::MonitorRecorder& recorder, std::size_t from)
{
    constexpr std::size_t kRate = TestSupport::MonitorRecorder::kSampleRate;
    for (std::size_t seconds = 2; seconds <= 30; ++seconds) {
        if (!recorder.waitForSamples(from + seconds * kRate, 60s)) {
            return std::nullopt;
        }
        const std::vector<float> sound = recorder.samples(from);
        std::size_t lastLoud = 0;
        for (std::size_t i = 0; i < sound.size(); ++i) {
            if (std::abs(sound[i]) >= kSilence) {
                lastLoud = i;
            }
        }
        if (lastLoud + kRate <= sound.size()) {
            return static_cast<double>(lastLoud) / kRate;
        }
    }
    return std::nullopt;
}

} // namespace

TEST(EndToEndFlood, SpaceIsObeyedAndMemoryStaysBoundedUnderAFlood)
{
    const char* secondsText = std::getenv("QV_FLOOD_SECONDS");
    if (secondsText == nullptr) {
        GTEST_SKIP() << "a measure: set QV_FLOOD_SECONDS to run it";
    }
    const auto floodTime = std::chrono::milliseconds(static_cast<long>(std::stod(secondsText) * 1000));
    ASSERT_TRUE(fs::exists(program())) << "the program is not built";
    TestSupport::ProgramSession session(program(), QV_SOURCE_DIR);
    ASSERT_NO_FATAL_FAILURE(session.startDisplay());
    ASSERT_NO_FATAL_FAILURE(session.startSoundServer());
    const auto recorder = session.startRecording();
    session.startProgram();
    ASSERT_TRUE(session.waitForWindow()) << session.consoleAndErrors();
    ASSERT_TRUE(session.waitForConsole("Set track index for polyrhythmic sequencer: 0", 60s))
        << session.consoleAndErrors();
    session.pressKey("space");
    ASSERT_TRUE(recorder->waitForSound(kSound, recorder->sampleCount(), 20s)) << session.consoleAndErrors();

    const pid_t pid = session.program().id();
    const long startKb = residentKilobytes(pid);
    const std::size_t errorsAtStart = session.errors().size();
    long peakKb = startKb;
    const auto floodStart = std::chrono::steady_clock::now();
    std::optional<double> spaceToSilence;
    long sent = 0;
    {
        const char* kind = std::getenv("QV_FLOOD_KIND");
        std::optional<TestSupport::ChannelFlood> flood;
        if (kind == nullptr || std::string(kind) != "none") {
            flood.emplace(session.segmentNames().guiToAudio, floodText());
        }
        TestSupport::waitUntil(
            [&] {
                peakKb = std::max(peakKb, residentKilobytes(pid));
                return std::chrono::steady_clock::now() - floodStart >= floodTime;
            },
            floodTime + 1s, 20ms);
        // Space while the flood goes on, once a note sounds.
        if (recorder->waitForSound(kSound, recorder->sampleCount(), 10s)) {
            const std::size_t pressedAt = recorder->sampleCount();
            session.pressKeyInFocus("space");
            spaceToSilence = lastSoundAfter(*recorder, pressedAt);
            peakKb = std::max(peakKb, residentKilobytes(pid));
        }
        sent = flood ? flood->count() : 0;
    }
    const double floodSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count();
    std::cout << "flood of " << sent << " texts in " << floodSeconds << " s; resident " << startKb / 1024
              << " MB at start, " << peakKb / 1024 << " MB at most; space to silence "
              << (spaceToSilence ? std::to_string(*spaceToSilence * 1000.0) + " ms" : "not within 30 s") << "; "
              << (session.errors().size() - errorsAtStart) / floodSeconds << " bytes of error lines a second"
              << std::endl;
    RecordProperty("rss_growth_mb", static_cast<int>((peakKb - startKb) / 1024));
    RecordProperty("space_to_silence_ms", static_cast<int>(spaceToSilence.value_or(-1.0) * 1000.0));
}
