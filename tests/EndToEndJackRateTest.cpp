// The real program plays into a JACK server of the test's own at several
// rates, with no PulseAudio to be had: the default project's note keeps its
// pitch, its steps keep their beat, and a pause is silence, whatever the
// server's rate.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/JackRecorder.hpp"
#include "support/JackServer.hpp"
#include "support/Polling.hpp"
#include "support/ProgramSession.hpp"
#include "support/SoundMeasures.hpp"
#include "support/Spectrum.hpp"
#include "support/TestSegments.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using TestSupport::ProgramSession;
using TestSupport::waitUntil;

namespace {

// Middle C, the default project's note, on the four quarters of a second.
constexpr double kMiddleC = 261.6256;
constexpr double kStepSeconds = 0.25;
// Four seconds at a quarter second a step hold about sixteen onsets, so the check below for at
// least eight still passes if a recording begins or ends mid-note.
constexpr int kRecordingSeconds = 4;
constexpr double kSound = 0.005;
// A pause must stay below a twentieth of the level that counts as sound.
constexpr double kSilence = 1e-4;
constexpr const char* kJackFirstPort = "Quorvane:outport 0";

class EndToEndJackRate : public ::testing::TestWithParam<int> {
protected:
    EndToEndJackRate() : jack(GetParam()), session(fs::path(QV_BINARY_DIR) / "quorvane", QV_SOURCE_DIR) {}

    void startProgramOnJack()
    {
        ASSERT_TRUE(fs::exists(fs::path(QV_BINARY_DIR) / "quorvane")) << "the program is not built";
        ASSERT_NO_FATAL_FAILURE(jack.start());
        // Both settings come before startProgram so that the program starts with no PulseAudio and
        // with this test's JACK server.
        session.pointAtNoSoundServer();
        session.useJackServer(jack.name());
        ASSERT_NO_FATAL_FAILURE(session.startDisplay());
        session.startProgram();
        ASSERT_TRUE(session.waitForWindow()) << session.consoleAndErrors();
        ASSERT_TRUE(session.waitForConsole("Set track index for polyrhythmic sequencer: 0", 60s))
            << session.consoleAndErrors();
        // The window and the console line can come before the program's JACK client is registered,
        // so the test waits until jack_lsp lists its first output port.
        ASSERT_TRUE(waitUntil(
            [&] {
                return jack.portsAndConnections().find(kJackFirstPort) != std::string::npos;
            },
            60s, 100ms))
            << "no Quorvane client on JACK\n"
            << session.consoleAndErrors();
    }

    std::vector<float> record()
    {
        TestSupport::JackRecorder recorder(jack.name(), kJackFirstPort);
        // Onset times and spectra below turn sample counts into seconds with the test's rate,
        // which holds only if the recorder runs at the server's rate.
        EXPECT_EQ(recorder.sampleRate(), static_cast<unsigned int>(GetParam()));
        return recorder.record(std::chrono::seconds(kRecordingSeconds));
    }

    TestSupport::EngineSegments segments;
    // Stopped after the program, which is its client.
    TestSupport::JackServer jack;
    ProgramSession session;
};

double loudest(const std::vector<float>& samples)
{
    // An empty recording reads as silent, so the wait for sound tries again and the wait for a
    // pause does not pass on it.
    return samples.empty() ? 0.0 : TestSupport::SoundMeasures::peak(samples);
}

TEST_P(EndToEndJackRate, TheNoteKeepsItsPitchAndItsBeatAndAPauseIsSilent)
{
    if (std::system("command -v jackd >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no jackd on this machine";
    }
    ASSERT_NO_FATAL_FAILURE(startProgramOnJack());
    session.pressKey("space");
    std::vector<float> played;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each try records a fresh four seconds; the last one, the first that sounds, is the
            // one measured.
            played = record();
            return loudest(played) > kSound;
        },
        60s, 100ms))
        << "nothing sounds in JACK\n"
        << session.consoleAndErrors();

    const double rate = GetParam();
    const std::vector<double> onsets = TestSupport::SoundMeasures::onsetTimes(played, rate);
    ASSERT_GE(onsets.size(), 8u) << "too few steps heard";
    for (size_t index = 1; index < onsets.size(); ++index) {
        // 6 ms is 288 samples at 48000 Hz.
        EXPECT_NEAR(onsets[index] - onsets[index - 1], kStepSeconds, 0.006) << "step " << index;
        // Each note on its own: over several, the spectrum is the notes'
        // repetition, lines a step's rate apart.
        const auto from = static_cast<size_t>(onsets[index - 1] * rate);
        const auto to = std::min(static_cast<size_t>(onsets[index] * rate), played.size());
        const TestSupport::Spectrum note(std::span<const float>(played).subspan(from, to - from), rate);
        // The 200 to 330 Hz band holds middle C but neither its octave above (523 Hz) nor below
        // (131 Hz); 0.2 % is about 0.52 Hz.
        EXPECT_NEAR(note.strongestFrequency(200.0, 330.0), kMiddleC, kMiddleC * 0.002) << "step " << index;
    }

    session.pressKey("space");
    std::vector<float> paused;
    EXPECT_TRUE(waitUntil(
        [&] {
            paused = record();
            // A recording must be non-empty to count as a silent pause.
            return !paused.empty() && loudest(paused) < kSilence;
        },
        60s, 100ms))
        << "the pause is not silent: " << loudest(paused) << "\n"
        << session.consoleAndErrors();
    const std::string printed = session.consoleAndErrors();
    EXPECT_EQ(printed.find("stopped taking frames"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Failed to open"), std::string::npos) << printed;
}

// Each rate runs the test with a JACK server of its own.
INSTANTIATE_TEST_SUITE_P(Hertz, EndToEndJackRate, ::testing::Values(44100, 48000, 96000));

} // namespace
