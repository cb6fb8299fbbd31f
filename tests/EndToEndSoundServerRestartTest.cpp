// The program plays while its sound server dies and comes back: the loss is
// told once, the console is not flooded, and the note sounds again by itself
// once the server is there. The test runs a PulseAudio server of its own
// (its own runtime folder and socket, named to the program in PULSE_SERVER),
// so killing it by pid disturbs no other test.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/Polling.hpp"
#include "support/ProgramSession.hpp"
#include "support/TestSegments.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using TestSupport::ProgramSession;
using TestSupport::waitUntil;

namespace {

constexpr double kSound = 0.005;
constexpr const char* kLostLine = "The sound device was lost";
// Long enough for a few tries at opening the device while nothing answers.
constexpr auto kServerDownTime = 3s;
// More console than a lost stream may print while the server is down.
constexpr std::size_t kFloodBytes = 4096;
// Of one core. Playing costs about half of one in the sanitizer build; a
// stream that spins on its dead connection adds a whole one.
constexpr double kCpuShareCeiling = 1.3;
// RtAudio's own line, printed once per failed buffer of a dead stream.
constexpr const char* kLibraryWriteError = "audio write error";
// The top bar's background, left of the pattern selector, once the screen shows.
constexpr int kTopBarX = 200;
constexpr int kTopBarY = 10;
constexpr std::uint32_t kTopBarColour = 0xF0F0F0;

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

class EndToEndSoundServerRestart : public ::testing::Test {
protected:
    EndToEndSoundServerRestart() : session(fs::path(QV_BINARY_DIR) / "quorvane", QV_SOURCE_DIR) {}

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(fs::path(QV_BINARY_DIR) / "quorvane")) << "the program is not built";
        ASSERT_NO_FATAL_FAILURE(session.startDisplay());
        ASSERT_NO_FATAL_FAILURE(session.startSoundServer());
        session.startProgram();
        ASSERT_TRUE(session.waitForWindow()) << session.consoleAndErrors();
        ASSERT_TRUE(session.waitForConsole("Set track index for polyrhythmic sequencer: 0", 60s))
            << session.consoleAndErrors();
        ASSERT_TRUE(waitUntil(
            [&] {
                const TestSupport::Screenshot shot = session.screenshot("restart-started");
                return shot.valid() && shot.pixel(kTopBarX, kTopBarY) == kTopBarColour;
            },
            60s, 100ms))
            << "the window does not show its screen\n"
            << session.consoleAndErrors();
    }

    // What the server's monitor hears from now on, within a generous deadline.
    bool hearsTheNote(const std::string& when)
    {
        const std::unique_ptr<TestSupport::MonitorRecorder> recorder = session.startRecording();
        const bool heard = recorder->waitForSound(kSound, 0, 60s).has_value();
        EXPECT_TRUE(heard) << "nothing sounds " << when << "\n" << session.consoleAndErrors();
        return heard;
    }

    void killSoundServer()
    {
        TestSupport::ChildProcess& server = session.soundServerProcess();
        ASSERT_EQ(::kill(server.id(), SIGKILL), 0);
        ASSERT_TRUE(server.waitForExit(10s).has_value()) << "the sound server outlived SIGKILL";
    }

    // The program's segments outlive it; they go with the fixture.
    TestSupport::EngineSegments segments;
    ProgramSession session;
};

TEST_F(EndToEndSoundServerRestart, TheNoteSoundsAgainOnceTheServerIsBack)
{
    session.pressKey("space");
    ASSERT_TRUE(hearsTheNote("after space"));

    ASSERT_NO_FATAL_FAILURE(killSoundServer());
    ASSERT_TRUE(waitUntil(
        [&] {
            return session.errors().find(kLostLine) != std::string::npos;
        },
        30s, 50ms))
        << "the loss is not told\n"
        << session.consoleAndErrors();
    // Several tries at opening the device fail while the server stays down; none may print.
    const std::size_t printedAtLoss = session.consoleAndErrors().size();
    const auto lostSince = std::chrono::steady_clock::now();
    const double cpuAtLoss = session.program().cpuSeconds();
    const bool flooded = waitUntil(
        [&] {
            return session.consoleAndErrors().size() - printedAtLoss >= kFloodBytes;
        },
        kServerDownTime, 50ms);
    const double cpuShare = (session.program().cpuSeconds() - cpuAtLoss)
        / std::chrono::duration<double>(std::chrono::steady_clock::now() - lostSince).count();
    const std::string printed = session.consoleAndErrors();
    RecordProperty("cpu_share_while_lost_percent", static_cast<int>(cpuShare * 100));
    RecordProperty("bytes_printed_while_lost", static_cast<int>(printed.size() - printedAtLoss));
    EXPECT_FALSE(flooded) << printed.substr(printedAtLoss, kFloodBytes);
    EXPECT_EQ(occurrences(printed, kLostLine), 1U);
    EXPECT_EQ(occurrences(printed, kLibraryWriteError), 0U);
    EXPECT_LT(cpuShare, kCpuShareCeiling) << "the program spins while the server is gone";
    ASSERT_TRUE(session.program().running()) << session.consoleAndErrors();

    ASSERT_NO_FATAL_FAILURE(session.startSoundServer());
    EXPECT_TRUE(hearsTheNote("once the server is back"));
    EXPECT_EQ(occurrences(session.consoleAndErrors(), kLostLine), 1U);
}

} // namespace
