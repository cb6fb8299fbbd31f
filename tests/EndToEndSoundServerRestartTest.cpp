// The program plays while its sound server dies and comes back: the loss is
// told once, the console is not flooded, and the sound comes back by itself
// once the server is there. Each case runs a server of its own, killed by pid,
// so that it disturbs no other test and no server of the user: PulseAudio
// with its own runtime folder and socket (named to the program in
// PULSE_SERVER), and JACK under a name of its own (JACK_DEFAULT_SERVER), with
// no PulseAudio to be had, so that the sound library takes JACK. A PulseAudio
// stream that loses its server calls back as fast as it can; a JACK client
// that loses its server is closed and never called again.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/util/WavLoader.hpp"

#include "support/JackServer.hpp"
#include "support/Polling.hpp"
#include "support/ProgramSession.hpp"
#include "support/TestSegments.hpp"
#include "support/TextLines.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using TestSupport::ProgramSession;
using TestSupport::waitUntil;

namespace {

constexpr double kSound = 0.005;
constexpr const char* kLostLine = "The sound device was lost";
constexpr const char* kNoDeviceLine = "Error building instrument: Failed to open ALSA output backend";
constexpr auto kLateServerDelay = 2s;
// Long enough for a few tries at opening the device while nothing answers.
constexpr auto kServerDownTime = 3s;
// More console than a lost stream may print while the server is down.
constexpr std::size_t kFloodBytes = 4096;
// Of one core. Playing costs about half of one in the sanitizer build; a
// stream that spins on its dead connection adds a whole one.
constexpr double kCpuShareCeiling = 1.3;
// RtAudio's own line, printed once per failed buffer of a dead stream.
constexpr const char* kLibraryWriteError = "audio write error";
// The sound library's name for the program's JACK client and for the ports
// that the client's output ports are connected to.
constexpr const char* kJackClient = "Quorvane:";
constexpr const char* kJackPlayback = "system:playback_";
constexpr const char* kJackFirstPort = "Quorvane:outport 0";
constexpr int kJackRecordingSeconds = 2;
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

    void startProgramOnItsScreen()
    {
        ASSERT_TRUE(fs::exists(fs::path(QV_BINARY_DIR) / "quorvane")) << "the program is not built";
        ASSERT_NO_FATAL_FAILURE(session.startDisplay());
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

    void waitForTheLoss()
    {
        ASSERT_TRUE(waitUntil(
            [&] {
                return session.errors().find(kLostLine) != std::string::npos;
            },
            30s, 50ms))
            << "the loss is not told\n"
            << session.consoleAndErrors();
    }

    // Several tries at opening the device fail while the server stays down;
    // none may print, and none may spin.
    void expectQuietWhileTheServerIsDown()
    {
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

    // jack_lsp -c lists a port, then the ports it is connected to, indented.
    bool quorvaneFeedsJackPlayback()
    {
        const std::vector<std::string> lines = TestSupport::linesOf(jack.portsAndConnections());
        for (std::size_t line = 0; line + 1 < lines.size(); ++line) {
            if (lines[line].starts_with(kJackClient) && lines[line + 1].find(kJackPlayback) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // What the program's first JACK port plays from now on, a few seconds at
    // a time, within a generous deadline.
    bool jackHearsTheNote(const std::string& when)
    {
        const fs::path file = session.temporaryFolder() / "jack-recording.wav";
        const bool heard = waitUntil(
            [&] {
                std::error_code ignored;
                fs::remove(file, ignored);
                jack.record(kJackFirstPort, kJackRecordingSeconds, file);
                return fs::exists(file) && loudestOf(file) > kSound;
            },
            60s, 100ms);
        EXPECT_TRUE(heard) << "nothing sounds in JACK " << when << "\n" << session.consoleAndErrors();
        return heard;
    }

    static double loudestOf(const fs::path& file)
    {
        try {
            const Engine::Util::WavData recording = Engine::Util::WavLoader::load(file.string());
            double loudest = 0.0;
            for (const double sample : recording.samples) {
                loudest = std::max(loudest, std::abs(sample));
            }
            return loudest;
        } catch (const std::exception&) {
            return 0.0;
        }
    }

    bool waitForQuorvaneOnJack(const std::string& when)
    {
        const bool connected = waitUntil(
            [&] {
                return quorvaneFeedsJackPlayback();
            },
            60s, 100ms);
        EXPECT_TRUE(connected) << "no Quorvane client plays into JACK " << when << "\n"
                               << jack.portsAndConnections() << session.consoleAndErrors();
        return connected;
    }

    // The program's segments outlive it; they go with the fixture.
    TestSupport::EngineSegments segments;
    // Stopped after the program, which is its client.
    TestSupport::JackServer jack;
    ProgramSession session;
};

TEST_F(EndToEndSoundServerRestart, TheNoteSoundsAgainOnceTheServerIsBack)
{
    ASSERT_NO_FATAL_FAILURE(session.startSoundServer());
    ASSERT_NO_FATAL_FAILURE(startProgramOnItsScreen());
    session.pressKey("space");
    ASSERT_TRUE(hearsTheNote("after space"));

    ASSERT_NO_FATAL_FAILURE(killSoundServer());
    ASSERT_NO_FATAL_FAILURE(waitForTheLoss());
    ASSERT_NO_FATAL_FAILURE(expectQuietWhileTheServerIsDown());

    ASSERT_NO_FATAL_FAILURE(session.startSoundServer());
    EXPECT_TRUE(hearsTheNote("once the server is back"));
    EXPECT_EQ(occurrences(session.consoleAndErrors(), kLostLine), 1U);
}

// Started while no server runs, the program says so once and plays as soon
// as a server answers, found by its quiet tries of every second.
TEST_F(EndToEndSoundServerRestart, AServerThatComesAfterTheProgramIsHeard)
{
    session.pointAtALateSoundServer();
    ASSERT_NO_FATAL_FAILURE(startProgramOnItsScreen());
    session.pressKey("space");
    // The late start itself, not a wait for a result: the program plays on
    // without a device meanwhile, trying it about once a second.
    std::this_thread::sleep_for(kLateServerDelay);
    ASSERT_TRUE(session.program().running()) << session.consoleAndErrors();
    ASSERT_NO_FATAL_FAILURE(session.startSoundServer());
    EXPECT_TRUE(hearsTheNote("once the late server is there"));
    const std::string printed = session.consoleAndErrors();
    EXPECT_EQ(occurrences(printed, kNoDeviceLine), 1U) << printed;
    EXPECT_EQ(occurrences(printed, kLostLine), 0U);
}

TEST_F(EndToEndSoundServerRestart, TheProgramPlaysIntoJackAgainOnceTheJackServerIsBack)
{
    if (std::system("command -v jackd >/dev/null 2>&1 && command -v jack_lsp >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no jackd and jack_lsp on this machine";
    }
    ASSERT_NO_FATAL_FAILURE(jack.start());
    session.pointAtNoSoundServer();
    session.useJackServer(jack.name());
    ASSERT_NO_FATAL_FAILURE(startProgramOnItsScreen());
    ASSERT_TRUE(waitForQuorvaneOnJack("at start"));
    session.pressKey("space");
    ASSERT_TRUE(jackHearsTheNote("after space"));

    ASSERT_NO_FATAL_FAILURE(jack.kill());
    ASSERT_NO_FATAL_FAILURE(waitForTheLoss());
    ASSERT_NO_FATAL_FAILURE(expectQuietWhileTheServerIsDown());

    ASSERT_NO_FATAL_FAILURE(jack.start());
    ASSERT_TRUE(waitForQuorvaneOnJack("once the server is back"));
    EXPECT_TRUE(jackHearsTheNote("once the server is back"));
    EXPECT_EQ(occurrences(session.consoleAndErrors(), kLostLine), 1U);
    EXPECT_TRUE(session.program().running()) << session.consoleAndErrors();
}

} // namespace
