// The first frames of a play through the real backend, recorded back from the
// test server's null sink ("quorvane_null") with parec: whatever the backend
// does at a start (the stream opening, the queue primed, the fade of the pause
// before), the frames written first are heard first, none of them cut.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/RtAudioOutputBackend.hpp"
#include "support/MonitorRecorder.hpp"

using Engine::Core::RtAudioOutputBackend;
using namespace std::chrono_literals;

namespace {

constexpr size_t kBlock = 512;
constexpr size_t kPlayedBlocks = 40; // about half a second
constexpr float kHeard = 1e-4f;

// Noise that no stretch of it repeats: where a recording's first samples lie
// in it tells how many frames of its start went unheard.
std::vector<double> markedNoise(size_t frames)
{
    std::vector<double> samples(frames);
    std::uint32_t state = 12345;
    for (double& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = 0.4 * (static_cast<double>(state >> 8) / static_cast<double>(1u << 24) - 0.5) + 0.2;
    }
    return samples;
}

// Frames of `played` missing before the first sample heard from `from` on;
// none when the recording holds no stretch of it.
std::optional<size_t> framesCut(const std::vector<float>& recorded, size_t from, const std::vector<double>& played)
{
    constexpr size_t kCompared = 256;
    const auto first
        = std::find_if(recorded.begin() + static_cast<std::ptrdiff_t>(from), recorded.end(), [](float sample) {
              return std::abs(sample) > kHeard;
          });
    const auto start = static_cast<size_t>(first - recorded.begin());
    if (start + kCompared > recorded.size()) {
        return std::nullopt;
    }
    for (size_t cut = 0; cut + kCompared < played.size(); ++cut) {
        bool same = true;
        for (size_t k = 0; k < kCompared && same; ++k) {
            same = std::abs(recorded[start + k] - static_cast<float>(played[cut + k])) < 1e-4f;
        }
        if (same) {
            return cut;
        }
    }
    return std::nullopt;
}

// Plays the noise from its start, as the engine's first blocks after a play,
// and pauses as the engine does; what the sink heard of its start.
std::optional<size_t> playOnceAndPause(RtAudioOutputBackend& backend, TestSupport::MonitorRecorder& recorder,
                                       const std::vector<double>& noise)
{
    EXPECT_TRUE(recorder.waitForSilence(0.001, 10s));
    const size_t before = recorder.sampleCount();
    for (size_t block = 0; block < kPlayedBlocks; ++block) {
        backend.waitUntilWritable(kBlock);
        backend.write(noise.data() + block * kBlock, kBlock);
    }
    backend.dropQueued();
    backend.rest();
    EXPECT_TRUE(recorder.waitForSound(0.01, before, 10s)) << "nothing heard";
    EXPECT_TRUE(recorder.waitForSilence(0.001, 10s));
    return framesCut(recorder.samples(), before, noise);
}

TEST(RtAudioBackendStart, EveryPlayIsHeardFromItsFirstFrame)
{
    if (!TestSupport::soundServerConfigured()) {
        GTEST_SKIP() << "no PulseAudio server given in PULSE_SERVER";
    }
    TestSupport::MonitorRecorder recorder("quorvane_null", TestSupport::inheritedEnvironment(),
                                          std::filesystem::temp_directory_path()
                                              / ("qv-start-" + std::to_string(getpid()) + ".raw"));
    ASSERT_TRUE(recorder.waitUntilRecording(5000ms)) << "parec records nothing from quorvane_null.monitor";
    const std::vector<double> noise = markedNoise(kPlayedBlocks * kBlock);

    RtAudioOutputBackend backend;
    ASSERT_TRUE(backend.open()) << backend.getLastError();
    // The engine starts paused.
    backend.rest();
    for (int play = 0; play < 4; ++play) {
        const std::optional<size_t> cut = playOnceAndPause(backend, recorder, noise);
        ASSERT_TRUE(cut.has_value()) << "play " << play << ": the noise is not in the recording";
        std::cout << "play " << play << ": " << *cut << " frames cut" << std::endl;
        EXPECT_EQ(*cut, 0u) << "play " << play;
    }
    backend.close();
}

} // namespace
