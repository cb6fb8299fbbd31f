// The engine on its own thread, as in the program, holding a whole
// conversation with a scripted GUI over the real channels, and sounding
// through a recording stand-in for the sound device.

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/AudioEngine.hpp"
#include "engine/AudioEngineTestKit.hpp"
#include "support/Polling.hpp"

using namespace EngineTestKit;
using Engine::AudioEngine;

namespace {

constexpr int kNote = 69; // 440 Hz

// The collector is found by its name, which must contain "instrument_audio_out".
std::string sinePreset()
{
    return R"({
        "name": "lead",
        "modules": [
            {"type": "instrument_audio_out", "name": "instrument_audio_out"},
            {"type": "adsr", "name": "amp",
             "params": {"attack": 0.001, "decay": 0.01, "sustain": 1.0, "release": 0.01}},
            {"type": "oscillator", "name": "tone", "params": {"waveform": "sine"}}
        ],
        "connections": [
            {"from": "tone:out", "to": "amp:in"},
            {"from": "amp:out", "to": "instrument_audio_out:in"}
        ]
    })";
}

json circleMessage(int index, bool active)
{
    json notes = json::array();
    for (int i = 0; i < 4; ++i) {
        notes.push_back({{"active", active}, {"value", kNote}, {"velocity", 100}, {"duration", 1}});
    }
    return {{"reset", true},
            {"track", 0},
            {"circle_idx", index},
            {"deleted", false},
            {"deleted_circle_idx", -1},
            {"circles",
             {{{"mute", false},
               {"solo", false},
               {"subdivisions", {{{"subdivision", 4}, {"mod", "default"}, {"notes", notes}}}}}}}};
}

double cpuSeconds(std::thread& thread)
{
    clockid_t clock;
    pthread_getcpuclockid(thread.native_handle(), &clock);
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

class AudioEngineConversationTest : public ::testing::Test {
protected:
    TestSupport::EngineSegments segments;
    ScratchFolder folder;
    // Takes a few milliseconds per block, as a device would, so the loop does not race.
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>(true, std::chrono::milliseconds(4));
    BackendOverride backendOverride{backend};
    AudioEngine engine;
    std::thread loop;
    std::atomic<bool> loopEnded{false};
    GuiSide gui;

    void SetUp() override
    {
        folder.write("presets/lead.json", sinePreset());
        ASSERT_TRUE(engine.init());
        loop = std::thread([this] {
            engine.start();
            loopEnded = true;
        });
    }

    void TearDown() override
    {
        engine.stop();
        if (loop.joinable()) {
            loop.join();
        }
    }

    // The engine's answers to one message, up to and including its short report.
    std::vector<json> say(const std::string& type, const json& data)
    {
        gui.send(type, data);
        std::vector<json> answers;
        while (auto message = gui.next()) {
            answers.push_back(*message);
            if (isShortTransport(*message)) {
                return answers;
            }
        }
        ADD_FAILURE() << "no short report after " << type;
        return answers;
    }
};

} // namespace

TEST_F(AudioEngineConversationTest, LoadsAPresetAndPlaysItsCircles)
{
    auto answers = say("set_bpm", {{"bpm", 100}});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].at("data"), json::parse(R"({"bpm":100,"is_playing":true,"playhead_phase":0.0})"));

    answers = say("InstrumentLoaded", {{"instr", "lead"}});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], json::parse(R"({"type":"InstrumentPath","data":{"instr":"lead"}})"));

    answers = say("instr_path", {{"instr", "lead"}, {"path", "presets/lead.json"}, {"track", 0}});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], json::parse(R"({"type":"GetCircleUpdate","data":{"instr":"lead","track":0}})"));

    EXPECT_EQ(say("CircleUpdated", circleMessage(0, true)).size(), 1u);
    EXPECT_EQ(say("CircleUpdated", circleMessage(1, false)).size(), 1u);

    // No report for a message without handlers: the next one is set_bpm's.
    gui.send("PatternSelected", {{"patternIdx", 1}});
    answers = say("set_bpm", {{"bpm", 120}});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].at("data").at("bpm"), 120);
    EXPECT_TRUE(backend->writtenBlocks().empty());

    // Five quarter reports: the playhead has gone once round and begun again.
    answers = say("PlayStateChanged", {{"isPlaying", true}});
    std::vector<json> quarters;
    for (const auto& message : answers) {
        if (isFullTransport(message)) {
            quarters.push_back(message.at("data"));
        }
    }
    while (quarters.size() < 5u) {
        const auto message = gui.next();
        if (!message) {
            break;
        }
        if (isFullTransport(*message)) {
            quarters.push_back(message->at("data"));
        }
    }
    ASSERT_GE(quarters.size(), 5u);
    for (size_t i = 0; i < quarters.size(); ++i) {
        const double phase = quarters[i].at("playhead_phase").get<double>();
        const int quarter = static_cast<int>(phase * 4.0);
        EXPECT_EQ(quarter, static_cast<int>(i % 4)) << i;
        EXPECT_LT(phase - quarter / 4.0, 0.012) << i; // reported in the first turn of its quarter
        EXPECT_EQ(quarters[i].at("bpm"), 120);
        EXPECT_EQ(quarters[i].at("buffer_size"), 256);
    }

    int sounding = 0;
    const double frequency = soundingFrequency(backend->writtenBlocks(), sounding);
    EXPECT_GE(sounding, 10);
    EXPECT_NEAR(frequency, 440.0, 12.0);
}

TEST_F(AudioEngineConversationTest, APausedEngineWaitsInsteadOfSpinning)
{
    say("set_bpm", {{"bpm", 120}}); // the loop is running
    const double before = cpuSeconds(loop);
    const auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double busy = cpuSeconds(loop) - before;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    RecordProperty("paused_engine_cpu_percent", std::to_string(100.0 * busy / elapsed));
    EXPECT_LT(busy / elapsed, 0.10);
    // Still answering at once.
    EXPECT_EQ(say("set_bpm", {{"bpm", 90}}).size(), 1u);
}

// Paused with nothing arriving, the loop sleeps until a message comes: at
// most the turns that finish the last answer, where a loop waking every
// block would turn 129 times and one waking every 250 ms 6 times.
TEST_F(AudioEngineConversationTest, APausedEngineTurnsOnlyWhenAMessageComes)
{
    say("set_bpm", {{"bpm", 120}});
    const std::uint64_t before = engine.getPacedTurns();
    constexpr auto kWatched = std::chrono::milliseconds(1500);
    const std::uint64_t most = 2;
    const bool turnedTooOften = TestSupport::waitUntil(
        [&] {
            return engine.getPacedTurns() - before > most;
        },
        kWatched, std::chrono::milliseconds(10));
    RecordProperty("paused_turns_in_1500_ms", std::to_string(engine.getPacedTurns() - before));
    EXPECT_FALSE(turnedTooOften) << engine.getPacedTurns() - before << " turns";
    EXPECT_EQ(say("set_bpm", {{"bpm", 90}}).size(), 1u);
}

TEST_F(AudioEngineConversationTest, PlayingWithoutInstrumentsKeepsRealTime)
{
    say("set_bpm", {{"bpm", 120}});
    const auto start = std::chrono::steady_clock::now();
    say("PlayStateChanged", {{"isPlaying", true}});
    // 120 BPM advances the phase by about 0.0116 per block, 1.0 a second: the
    // report of the third quarter comes 44 blocks (0.51 s) after the turn that
    // started playing, at the earliest; a loop that raced would send it at
    // once. The margin allows for that turn having begun before the message.
    bool reachedTheMiddle = false;
    while (!reachedTheMiddle) {
        const auto message = gui.next();
        if (!message) {
            break;
        }
        reachedTheMiddle = isFullTransport(*message) && message->at("data").at("playhead_phase").get<double>() >= 0.5;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(reachedTheMiddle);
    EXPECT_GE(elapsed, std::chrono::milliseconds(400));
    say("PlayStateChanged", {{"isPlaying", false}});
    EXPECT_TRUE(backend->writtenBlocks().empty());
}

TEST_F(AudioEngineConversationTest, StopFromAnotherThreadEndsTheLoop)
{
    say("set_bpm", {{"bpm", 120}});
    engine.stop();
    loop.join();
    SUCCEED();
}

// The paused loop sleeps with no timeout: stop() itself must wake it.
TEST_F(AudioEngineConversationTest, StopWakesAPausedLoopAtOnce)
{
    say("set_bpm", {{"bpm", 120}});
    const std::uint64_t settled = engine.getPacedTurns();
    ASSERT_FALSE(TestSupport::waitUntil(
        [&] {
            return engine.getPacedTurns() - settled > 2;
        },
        std::chrono::milliseconds(200), std::chrono::milliseconds(10)))
        << "the loop is not asleep";
    engine.stop();
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return loopEnded.load();
    }));
}
