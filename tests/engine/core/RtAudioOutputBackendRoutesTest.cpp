// The backend's choice of a route and its device's rate, against servers of
// the test's own: JACK servers at several rates, one that opens no stream,
// and the PulseAudio server of the test harness (PULSE_SERVER).

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pulse/context.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/RtAudioOutputBackend.hpp"
#include "support/CapturedStderr.hpp"
#include "support/JackRecorder.hpp"
#include "support/JackServer.hpp"
#include "support/LogRecorder.hpp"
#include "support/MonitorRecorder.hpp"
#include "support/Polling.hpp"
#include "support/ScopedVariable.hpp"
#include "support/SoundMeasures.hpp"

using Engine::Core::RtAudioOutputBackend;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::mutex contextNamesMutex;
std::vector<std::string>& contextNames()
{
    static std::vector<std::string> names;
    return names;
}

} // namespace

// Every PulseAudio client this process makes is noted by its name, then made
// by the client library itself.
extern "C" pa_context* pa_context_new(pa_mainloop_api* api, const char* name)
{
    using Real = pa_context* (*)(pa_mainloop_api*, const char*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pa_context_new"));
    {
        const std::lock_guard lock(contextNamesMutex);
        contextNames().emplace_back(name != nullptr ? name : "");
    }
    return real(api, name);
}

namespace {

constexpr int kEngineRate = 44100;
constexpr double kMiddleC = 261.6256;
// A note of kNoteFrames every kBeatFrames at the engine's rate.
constexpr size_t kBeatFrames = kEngineRate / 2;
constexpr size_t kNoteFrames = kEngineRate * 3 / 8;
constexpr int kRecordedSeconds = 4;

// Seconds recorded: kRecordedSeconds, or QV_JACK_MEASURE_SECONDS for a
// longer measure, whose figures are printed.
int recordedSeconds()
{
    const char* measure = std::getenv("QV_JACK_MEASURE_SECONDS");
    return measure != nullptr ? std::max(std::atoi(measure), kRecordedSeconds) : kRecordedSeconds;
}

bool jackInstalled()
{
    return std::system("command -v jackd >/dev/null 2>&1") == 0;
}

// Middle C for three eighths of each half second, silence between.
class Beats {
public:
    const std::vector<double>& next()
    {
        for (double& sample : block) {
            const size_t inBeat = frame % kBeatFrames;
            sample
                = inBeat < kNoteFrames ? 0.5 * std::sin(2.0 * std::numbers::pi * kMiddleC * inBeat / kEngineRate) : 0.0;
            ++frame;
        }
        return block;
    }

private:
    std::vector<double> block = std::vector<double>(512);
    std::uint64_t frame = 0;
};

// The notes found in a recording: where each starts and how long its sound
// lasts without a hole.
struct Note {
    size_t start;
    size_t length;
};

// Below this a sample is quiet: the converter's filter rings around a note's
// edges far below it.
constexpr double kQuiet = 0.01;

std::vector<Note> notesIn(const std::vector<double>& samples, size_t shortestGap)
{
    std::vector<Note> notes;
    size_t quiet = shortestGap;
    for (size_t index = 0; index < samples.size(); ++index) {
        if (std::abs(samples[index]) < kQuiet) {
            ++quiet;
            continue;
        }
        if (quiet >= shortestGap) {
            notes.push_back({index, 0});
        }
        quiet = 0;
        if (!notes.empty()) {
            notes.back().length = index + 1 - notes.back().start;
        }
    }
    return notes;
}

struct Heard {
    std::vector<Note> notes;
    std::vector<double> pitches;
    std::vector<double> spacings; // seconds between onsets
    double loudestAfterThePause = 0.0;
    unsigned int deviceRate = 0;
};

// Plays beats through the backend while JACK records its first port, then
// pauses and records again.
Heard playBeatsThroughJack(const TestSupport::JackServer& server)
{
    Heard heard;
    RtAudioOutputBackend backend;
    EXPECT_TRUE(backend.open()) << backend.getLastError() << "\n" << backend.describeOpenFailure();
    EXPECT_EQ(backend.getRoute(), RtAudioOutputBackend::Route::Jack);
    heard.deviceRate = backend.getDeviceRate();
    Beats beats;
    const auto playWhile = [&](const std::atomic<bool>& recording, bool withSound) {
        const std::vector<double> silence(512, 0.0);
        while (recording) {
            backend.write(withSound ? beats.next().data() : silence.data(), 512);
        }
    };
    unsigned int recordedRate = 0;
    const auto recordWhilePlaying = [&](int seconds, bool withSound) {
        TestSupport::JackRecorder recorder(server.name(), "Quorvane:outport 0");
        EXPECT_TRUE(recorder.connected()) << "no recorder on the program's port";
        recordedRate = recorder.sampleRate();
        std::atomic<bool> recording{true};
        std::vector<float> samples;
        std::thread recordingThread([&] {
            samples = recorder.record(std::chrono::seconds(seconds));
            recording = false;
        });
        if (withSound) {
            playWhile(recording, true);
        }
        recordingThread.join();
        return std::vector<double>(samples.begin(), samples.end());
    };
    const std::vector<double> played = recordWhilePlaying(recordedSeconds(), true);
    backend.dropQueued();
    backend.rest();
    const std::vector<double> paused = recordWhilePlaying(kRecordedSeconds, false);
    backend.close();

    const double rate = recordedRate;
    heard.notes = notesIn(played, static_cast<size_t>(rate / 20));
    for (size_t index = 0; index < heard.notes.size(); ++index) {
        const Note& note = heard.notes[index];
        // The converter's filter rings for a moment where a note starts and ends.
        const size_t edge = std::min(static_cast<size_t>(rate / 50), note.length / 2);
        const std::span<const double> settled(played.data() + note.start + edge, note.length - 2 * edge);
        heard.pitches.push_back(TestSupport::SoundMeasures::crossingFrequency(settled, rate));
        if (index > 0) {
            heard.spacings.push_back(static_cast<double>(note.start - heard.notes[index - 1].start) / rate);
        }
    }
    // What the device held when the pause came plays out first.
    const auto heldByTheDevice = static_cast<long>(rate / 10);
    for (auto sample = paused.begin() + std::min(heldByTheDevice, static_cast<long>(paused.size()));
         sample != paused.end(); ++sample) {
        heard.loudestAfterThePause = std::max(heard.loudestAfterThePause, std::abs(*sample));
    }
    return heard;
}

class JackAtAnyRate : public ::testing::TestWithParam<int> {};

// Whatever the server's rate, the notes sound at their pitch and on their
// beats, whole, and a pause is silence; nothing says the device stopped.
TEST_P(JackAtAnyRate, NotesKeepTheirPitchAndTheirBeats)
{
    if (!jackInstalled()) {
        GTEST_SKIP() << "no jackd on this machine";
    }
    TestSupport::JackServer server(GetParam());
    ASSERT_NO_FATAL_FAILURE(server.start());
    const TestSupport::ScopedVariable jackServer("JACK_DEFAULT_SERVER", server.name());
    TestSupport::loggedLines().clear();
    const Heard heard = playBeatsThroughJack(server);

    EXPECT_EQ(heard.deviceRate, static_cast<unsigned int>(GetParam()));
    // The first and the last note may be cut by the recording's ends.
    ASSERT_GE(heard.notes.size(), 6u) << "too few notes recorded";
    const double noteSeconds = static_cast<double>(kNoteFrames) / kEngineRate;
    for (size_t index = 1; index + 1 < heard.notes.size(); ++index) {
        EXPECT_NEAR(heard.pitches[index], kMiddleC, kMiddleC * 0.002) << "note " << index;
        EXPECT_NEAR(static_cast<double>(heard.notes[index].length) / GetParam(), noteSeconds, 0.003)
            << "note " << index << " has a hole or is cut";
    }
    for (size_t index = 1; index + 1 < heard.spacings.size(); ++index) {
        EXPECT_NEAR(heard.spacings[index], 0.5, 0.001) << "between notes " << index << " and " << index + 1;
    }
    EXPECT_LT(heard.loudestAfterThePause, 1e-4) << "the pause is not silent";
    if (std::getenv("QV_JACK_MEASURE_SECONDS") != nullptr) {
        double pitchError = 0.0;
        double spacingError = 0.0;
        size_t notesWithHoles = 0;
        for (size_t index = 1; index + 1 < heard.notes.size(); ++index) {
            pitchError = std::max(pitchError, std::abs(heard.pitches[index] - kMiddleC) / kMiddleC);
            notesWithHoles
                += std::abs(static_cast<double>(heard.notes[index].length) / GetParam() - noteSeconds) > 0.003;
        }
        for (size_t index = 1; index + 1 < heard.spacings.size(); ++index) {
            spacingError = std::max(spacingError, std::abs(heard.spacings[index] - 0.5));
        }
        std::cout << GetParam() << " Hz: " << heard.notes.size() << " notes, pitch within " << pitchError * 100
                  << " %, onsets within " << spacingError * 1000 << " ms of 500 ms, " << notesWithHoles
                  << " notes with a hole" << std::endl;
    }
    EXPECT_TRUE(TestSupport::loggedLinesWith("stopped taking frames").empty());
}

INSTANTIATE_TEST_SUITE_P(Hertz, JackAtAnyRate, ::testing::Values(44100, 48000, 96000));

std::unique_ptr<TestSupport::MonitorRecorder> recordTheTestSink(const std::string& name)
{
    auto recorder = std::make_unique<TestSupport::MonitorRecorder>(
        "quorvane_null", TestSupport::inheritedEnvironment(),
        fs::temp_directory_path() / ("qv-" + name + "-" + std::to_string(getpid()) + ".raw"));
    EXPECT_TRUE(recorder->waitUntilRecording(5000ms)) << "parec records nothing from quorvane_null.monitor";
    return recorder;
}

// A JACK server with no playback port answers, and opens no stream: one line
// names it and says why, and the note is heard through PulseAudio.
TEST(RtAudioBackendRoutes, AJackServerThatOpensNoStreamGivesWayToPulseAudio)
{
    if (!jackInstalled() || !TestSupport::soundServerConfigured()) {
        GTEST_SKIP() << "needs jackd and a PulseAudio server given in PULSE_SERVER";
    }
    TestSupport::JackServer server(48000, 0);
    ASSERT_NO_FATAL_FAILURE(server.start());
    const TestSupport::ScopedVariable jackServer("JACK_DEFAULT_SERVER", server.name());
    const auto recorder = recordTheTestSink("refused");
    std::string printed;
    {
        const TestSupport::CapturedStderr stderrCaptured;
        RtAudioOutputBackend backend;
        ASSERT_TRUE(backend.open()) << backend.describeOpenFailure();
        EXPECT_EQ(backend.getRoute(), RtAudioOutputBackend::Route::Pulse);
        Beats beats;
        for (int block = 0; block < 2 * kEngineRate / 512; ++block) {
            backend.write(beats.next().data(), 512);
        }
        backend.rest();
        backend.close();
        printed = stderrCaptured.text();
    }
    EXPECT_TRUE(recorder->waitForSound(0.05, 0, 10s).has_value()) << "the note is not heard through PulseAudio";
    std::vector<std::string> refusals;
    for (size_t start = 0, end; start < printed.size(); start = end + 1) {
        end = std::min(printed.find('\n', start), printed.size());
        if (printed.compare(start, 14, "The JACK serve") == 0) {
            refusals.push_back(printed.substr(start, end - start));
        }
    }
    ASSERT_EQ(refusals.size(), 1u) << printed;
    EXPECT_NE(refusals[0].find("\"" + server.name() + "\""), std::string::npos) << refusals[0];
    EXPECT_NE(refusals[0].find("opens no stream ("), std::string::npos) << refusals[0];
}

// The PulseAudio route is the program's own client: the sound library never
// probes the server (its enumeration of sinks is not needed).
TEST(RtAudioBackendRoutes, ThePulseAudioRouteMakesNoClientButTheProgramsOwn)
{
    if (!TestSupport::soundServerConfigured()) {
        GTEST_SKIP() << "no PulseAudio server given in PULSE_SERVER";
    }
    {
        const std::lock_guard lock(contextNamesMutex);
        contextNames().clear();
    }
    RtAudioOutputBackend backend;
    ASSERT_TRUE(backend.open()) << backend.describeOpenFailure();
    EXPECT_EQ(backend.getRoute(), RtAudioOutputBackend::Route::Pulse);
    const std::vector<double> block(512, 0.1);
    for (int i = 0; i < 20; ++i) {
        backend.write(block.data(), block.size());
    }
    backend.close();
    const std::lock_guard lock(contextNamesMutex);
    EXPECT_EQ(contextNames(), std::vector<std::string>{"Quorvane"});
}

// Nothing plays, nothing answers: the cause names every route tried, and
// the tries of every second that follow print nothing (no library's lines).
TEST(RtAudioBackendRoutes, ADeviceThatOpensNowhereSaysWhatEachRouteSaidAndTriesQuietly)
{
    const TestSupport::ScopedVariable pulseServer("PULSE_SERVER", "unix:/nonexistent/quorvane/native");
    const TestSupport::CapturedStderr stderrCaptured;
    RtAudioOutputBackend backend;
    if (backend.open()) {
        GTEST_SKIP() << "an ALSA device opens on this machine";
    }
    const std::string cause = backend.describeOpenFailure();
    EXPECT_TRUE(cause.starts_with("No sound output opened: the JACK server ")) << cause;
    EXPECT_NE(cause.find("PulseAudio"), std::string::npos) << cause;
    EXPECT_NE(cause.find("ALSA"), std::string::npos) << cause;
    EXPECT_EQ(cause.find('\n'), std::string::npos) << cause;
    const std::vector<double> block(512, 0.1);
    const auto until = std::chrono::steady_clock::now() + 2500ms;
    while (std::chrono::steady_clock::now() < until) {
        backend.write(block.data(), block.size());
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(backend.isReopening());
    EXPECT_EQ(stderrCaptured.text(), "");
}

// Writes the blocks `nextBlock` gives for `time`; a block the backend does
// not take (no room, no device) is followed by a short pause, not a spin.
template <typename NextBlock>
void writeFor(RtAudioOutputBackend& backend, NextBlock&& nextBlock, std::chrono::milliseconds time)
{
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        if (backend.write(nextBlock(), 512) == 0) {
            std::this_thread::sleep_for(10ms);
        }
    }
}

// A backend opened on a JACK server of the test's own at 48 kHz, with the
// logged lines cleared, playing beats.
class RtAudioBackendRoutesOnJack : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!jackInstalled()) {
            GTEST_SKIP() << "no jackd on this machine";
        }
        ASSERT_NO_FATAL_FAILURE(server.start());
        jackServer.emplace("JACK_DEFAULT_SERVER", server.name());
        TestSupport::loggedLines().clear();
        backend.emplace();
        ASSERT_TRUE(backend->open()) << backend->describeOpenFailure();
    }

    void playFor(std::chrono::milliseconds time)
    {
        writeFor(
            *backend,
            [&] {
                return beats.next().data();
            },
            time);
    }

    TestSupport::JackServer server{48000};
    std::optional<TestSupport::ScopedVariable> jackServer;
    std::optional<RtAudioOutputBackend> backend;
    Beats beats;
};

// A playing JACK server frozen for three seconds: said once, and once when
// it takes frames again; the stream is not taken for lost.
TEST_F(RtAudioBackendRoutesOnJack, ADeviceThatReallyStopsIsSaidToOnceAndItsReturnToo)
{
    const TestSupport::CapturedStderr stderrCaptured;
    playFor(1000ms);
    EXPECT_TRUE(TestSupport::loggedLinesWith("stopped taking frames").empty()) << "said at the start";
    ASSERT_NO_FATAL_FAILURE(server.freeze());
    playFor(3000ms);
    ASSERT_NO_FATAL_FAILURE(server.thaw());
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            playFor(50ms);
            return stderrCaptured.text().find(RtAudioOutputBackend::kResumedLine) != std::string::npos;
        },
        20s, 0ms))
        << "the return is not said";
    playFor(500ms);
    backend->close();
    EXPECT_EQ(TestSupport::loggedLinesWith("stopped taking frames").size(), 1u);
    EXPECT_TRUE(TestSupport::loggedLinesWith("was lost").empty()) << "a frozen server is taken for a lost one";
    const std::string printed = stderrCaptured.text();
    size_t resumed = 0;
    for (size_t at = printed.find(RtAudioOutputBackend::kResumedLine); at != std::string::npos;
         at = printed.find(RtAudioOutputBackend::kResumedLine, at + 1)) {
        ++resumed;
    }
    EXPECT_EQ(resumed, 1u) << printed;
}

// Under JACK the stream plays on through a pause, taking nothing from an
// empty queue: a play after it says nothing of a stop.
TEST_F(RtAudioBackendRoutesOnJack, APlayAfterAPauseUnderJackSaysNothingOfAStop)
{
    for (int pause = 0; pause < 2; ++pause) {
        playFor(700ms);
        backend->dropQueued();
        backend->rest();
        std::this_thread::sleep_for(2500ms);
    }
    playFor(700ms);
    backend->close();
    EXPECT_TRUE(TestSupport::loggedLinesWith("stopped taking frames").empty());
}

// A start, a play after a pause and a late server say nothing of a stop.
TEST(RtAudioBackendRoutes, StartsResumesAndALateServerSayNothingOfAStop)
{
    if (!TestSupport::soundServerConfigured()) {
        GTEST_SKIP() << "no PulseAudio server given in PULSE_SERVER";
    }
    TestSupport::loggedLines().clear();
    RtAudioOutputBackend backend;
    std::optional<TestSupport::ScopedVariable> noServer;
    noServer.emplace("PULSE_SERVER", "unix:/nonexistent/quorvane/native");
    const bool openedWithoutAServer = backend.open();
    noServer.reset();
    const std::vector<double> block(512, 0.1);
    const auto steadyBlock = [&] {
        return block.data();
    };
    writeFor(backend, steadyBlock, 3000ms);
    EXPECT_TRUE(openedWithoutAServer || backend.isRunning()) << "the late server is not found";
    for (int pause = 0; pause < 3; ++pause) {
        backend.dropQueued();
        backend.rest();
        std::this_thread::sleep_for(300ms);
        writeFor(backend, steadyBlock, 1500ms);
    }
    backend.close();
    EXPECT_TRUE(TestSupport::loggedLinesWith("stopped taking frames").empty());
}

} // namespace
