// The PulseAudio stream against the test harness's server (a null sink named
// "quorvane_null"), recorded back from the sink's monitor.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/PulseAudioStream.hpp"
#include "support/ChildProcess.hpp"
#include "support/MonitorRecorder.hpp"
#include "support/Polling.hpp"
#include "support/ScopedVariable.hpp"

using Engine::Core::PulseAudioStream;
using namespace std::chrono_literals;

namespace {

constexpr const char* kProgram = "application.name = \"PulseAudioStreamTest\"";
constexpr float kLevel = 0.25f;

// A fill of a steady level that has nothing to give until `giving` is set,
// and remembers how it was called.
struct Source {
    std::atomic<bool> giving{true};
    std::atomic<int> calls{0};
    std::atomic<unsigned int> largestPiece{0};

    static unsigned int fill(float* output, unsigned int frames, void* self)
    {
        auto& source = *static_cast<Source*>(self);
        ++source.calls;
        source.largestPiece = std::max(source.largestPiece.load(), frames);
        if (!source.giving) {
            return 0;
        }
        std::fill(output, output + 2 * static_cast<size_t>(frames), kLevel);
        return frames;
    }
};

PulseAudioStream::Format fortyMilliseconds()
{
    PulseAudioStream::Format format;
    format.channels = 2;
    format.sampleRate = 44100;
    format.bufferFrames = 1764;
    format.pieceFrames = 441;
    return format;
}

class PulseAudioStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::soundServerConfigured()) {
            GTEST_SKIP() << "no PulseAudio server given in PULSE_SERVER";
        }
        recorder = std::make_unique<TestSupport::MonitorRecorder>(
            "quorvane_null", TestSupport::inheritedEnvironment(),
            std::filesystem::temp_directory_path() / ("qv-pulse-stream-" + std::to_string(getpid()) + ".raw"));
        ASSERT_TRUE(recorder->waitUntilRecording(5000ms)) << "parec records nothing from quorvane_null.monitor";
        ASSERT_TRUE(stream.connect("PulseAudioStreamTest")) << stream.getLastError();
    }

    static bool serverHoldsOurStream()
    {
        return TestSupport::captureOutput("pactl list sink-inputs").find(kProgram) != std::string::npos;
    }

    std::unique_ptr<TestSupport::MonitorRecorder> recorder;
    PulseAudioStream stream;
    Source source;
};

// The server's requests are answered in pieces no longer than asked for,
// and what the fill gives is heard; a stop ends the stream on the server,
// and the fill is called no more.
TEST_F(PulseAudioStreamTest, AStreamPlaysWhatTheFillGivesUntilItStops)
{
    ASSERT_TRUE(stream.start(fortyMilliseconds(), &Source::fill, &source)) << stream.getLastError();
    EXPECT_TRUE(stream.isPlaying());
    EXPECT_TRUE(serverHoldsOurStream());
    const auto heard = recorder->waitForSound(kLevel * 0.9, 0, 10s);
    ASSERT_TRUE(heard.has_value()) << "the fill's level is never heard";
    EXPECT_LE(source.largestPiece.load(), fortyMilliseconds().pieceFrames);

    stream.stop();
    EXPECT_FALSE(stream.isPlaying());
    EXPECT_TRUE(stream.isConnected());
    EXPECT_FALSE(serverHoldsOurStream());
    EXPECT_TRUE(recorder->waitForSilence(0.001, 10s));
    const int calls = source.calls;
    ASSERT_TRUE(recorder->waitForSamples(recorder->sampleCount() + 44100 / 4, 10s));
    EXPECT_EQ(source.calls.load(), calls) << "a stopped stream is still asked for frames";
    EXPECT_FALSE(stream.hasFailed());
    EXPECT_EQ(stream.getSilentPieces(), 0u) << "a fill that always gives caused silence";
}

// A request the fill has nothing for is tried again, and the stream plays on
// (on silence, once the server's buffer would run dry, which is counted)
// until frames come.
TEST_F(PulseAudioStreamTest, ARequestTheFillCannotAnswerIsTriedAgain)
{
    source.giving = false;
    ASSERT_TRUE(stream.start(fortyMilliseconds(), &Source::fill, &source)) << stream.getLastError();
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            return source.calls >= 5;
        },
        10s, 1ms))
        << "the request is not tried again";
    EXPECT_FALSE(stream.hasFailed());
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            return stream.getSilentPieces() > 0;
        },
        10s, 1ms))
        << "a fill with nothing to give never caused silence";
    const size_t givenAt = recorder->sampleCount();
    source.giving = true;
    EXPECT_TRUE(recorder->waitForSound(kLevel * 0.9, givenAt, 10s).has_value());
    stream.close();
    EXPECT_FALSE(stream.isConnected());
}

TEST(PulseAudioStreamWithoutServer, ConnectingFailsWithTheServersReason)
{
    const TestSupport::ScopedVariable noServer("PULSE_SERVER", "unix:/nonexistent/quorvane/native");
    PulseAudioStream stream;
    EXPECT_FALSE(stream.connect("PulseAudioStreamTest"));
    EXPECT_FALSE(stream.isConnected());
    EXPECT_FALSE(stream.getLastError().empty());
    EXPECT_FALSE(stream.start(fortyMilliseconds(), &Source::fill, nullptr));
}

} // namespace
