// The engine driven turn by turn on the test thread, over the real channels,
// with a recording stand-in for the sound device.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/AudioEngine.hpp"
#include "engine/AudioEngineTestKit.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/MixModule.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/module/PolyrhythmicSequencerModule.hpp"

using namespace EngineTestKit;
using Engine::AudioEngine;
using Engine::Module::Instrument;
using Engine::Module::MixModule;
using Engine::Module::PolyrhythmicSequencerModule;
using ::testing::HasSubstr;

namespace {

// Runs AudioEngine on the test thread, one runTurn at a time, with GuiSide sending JSON messages
// over the engine's channels and RecordingBackend catching what the engine writes. The fixture's
// helpers take in replies in order: receivedSoFar first flushes what the engine kept unsent,
// turnUntilReceived keeps anything after its match in leftOver for the next call, and handle
// treats the short transport report as the end of each answer. perform and installPreset set state
// and throw away the replies. The tests cover the initial graph, transport reports and phase,
// pausing, tempo, loading and deleting instruments, handler bookkeeping, exports and pacing
// against a stalled device. The constant is the phase one block advances at 120: 120 * 256 / (60 *
// 44100) is about 0.011610, so 22 blocks reach about 0.25542, past the quarter at 0.25.
constexpr double kPhaseStepAt120 = 120.0 * 256.0 / (60.0 * 44100.0);

// Collector first, so that a voice renders oscillator, envelope, collector;
// the instrument finds the collector by a name containing its type key.
std::string presetText(const std::string& name)
{
    // The envelope's sustain of 1.0 holds a note at full level for as long as it is held, so a
    // held note's level stays steady while tests measure steps or levels.
    return json{{"name", name},
                {"modules",
                 {{{"type", "instrument_audio_out"}, {"name", "instrument_audio_out"}},
                  {{"type", "adsr"}, {"name", "env"}, {"params", {{"sustain", 1.0}}}},
                  {{"type", "oscillator"}, {"name", "osc"}}}},
                {"connections",
                 {{{"from", "osc:out"}, {"to", "env:in"}}, {{"from", "env:out"}, {"to", "instrument_audio_out:in"}}}}}
        .dump();
}

// Keeps the graph's top-level modules of the given type in graph order, so at(0) is the first of
// that type that was added and back() the last.
template <typename Module> std::vector<std::shared_ptr<Module>> modulesOf(Engine::AudioGraph& graph)
{
    std::vector<std::shared_ptr<Module>> found;
    for (const auto& module : graph.getModules()) {
        if (auto typed = std::dynamic_pointer_cast<Module>(module)) {
            found.push_back(typed);
        }
    }
    return found;
}

// A message without a "type" field compares as the empty string and is dropped.
std::vector<json> onlyOfType(const std::vector<json>& messages, const std::string& type)
{
    std::vector<json> found;
    std::copy_if(messages.begin(), messages.end(), std::back_inserter(found), [&](const json& message) {
        return message.value("type", "") == type;
    });
    return found;
}

// Members are built in order: the override takes the recording backend before the engine is built,
// and the GUI side comes after the engine whose channels it uses.
class AudioEngineTest : public ::testing::Test {
protected:
    TestSupport::EngineSegments segments;
    ScratchFolder folder;
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    BackendOverride backendOverride{backend};
    AudioEngine engine;
    GuiSide gui;

    void SetUp() override
    {
        // init builds the graph over the backend; subscribeHandlers comes after it, as in every
        // test here.
        ASSERT_TRUE(engine.init());
        engine.subscribeHandlers();
    }

    // Everything the engine has sent and no helper has given out yet.
    std::vector<json> receivedSoFar()
    {
        // What the engine kept back while the slot was busy must go out
        // before the marker behind everything.
        EXPECT_TRUE(TestSupport::waitUntil([this] {
            // A message can be held back while the channel's slot is busy; flushing until nothing
            // is left keeps those messages from arriving after the ones taken below.
            engine.sendUnsentMessages();
            return !engine.hasUnsentMessages();
        }));
        // Messages that an earlier turnUntilReceived read past its match come first, so the order
        // the engine sent them in is kept.
        std::vector<json> messages = std::move(leftOver);
        leftOver.clear();
        for (auto& message : gui.received()) {
            messages.push_back(std::move(message));
        }
        return messages;
    }

    // Turns the engine until a message for which `last` holds comes back;
    // gives every message received up to and including it.
    std::vector<json> turnUntilReceived(const std::function<bool(const json&)>& last, const std::string& what)
    {
        std::vector<json> received;
        // One engine turn per pass until kPatience runs out; every pass takes in everything
        // received, not just the awaited message.
        const auto deadline = std::chrono::steady_clock::now() + TestSupport::kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            engine.runTurn();
            auto messages = receivedSoFar();
            for (auto message = messages.begin(); message != messages.end(); ++message) {
                received.push_back(std::move(*message));
                if (last(received.back())) {
                    // Whatever arrived after the match is kept for the next helper rather than
                    // dropped or handed to this caller.
                    leftOver.assign(std::make_move_iterator(message + 1), std::make_move_iterator(messages.end()));
                    return received;
                }
            }
        }
        // On a timeout the test fails, and whatever did arrive is still returned.
        ADD_FAILURE() << "no answer to " << what;
        return received;
    }

    // Sends one message and turns the engine until its short report is back;
    // gives every message received up to and including that report.
    std::vector<json> handle(const std::string& type, const json& data)
    {
        gui.send(type, data);
        // Every handled message here ends its answer with a short transport report, so that report
        // marks the end of the reply.
        return turnUntilReceived(isShortTransport, type);
    }

    // Sends one message that the engine must not answer, and behind it
    // "get_scene": what comes back before "scene_info" answers the first.
    std::vector<json> handleUnanswered(const std::string& type, const json& data)
    {
        gui.send(type, data);
        // get_scene is always answered, so its scene_info marks the point by which the first
        // message has been handled.
        gui.send("get_scene", json::object());
        const auto isScene = [](const json& message) {
            return message.value("type", "") == "scene_info";
        };
        auto received = turnUntilReceived(isScene, type);
        // get_scene's own short report is taken in here, so it is not left for the next helper.
        turnUntilReceived(isShortTransport, "get_scene");
        // Everything from scene_info on belongs to get_scene; what is left is the first message's
        // reply, empty when it had none.
        received.erase(std::find_if(received.begin(), received.end(), isScene), received.end());
        return received;
    }

    // Lets the message reach the inbox before turning, so that it is handled
    // in the first turn; that turn already played when `playing` is true.
    std::vector<json> setPlaying(bool playing)
    {
        // Waiting until the message is queued means the first runTurn below takes it in, rather
        // than a turn that runs before it arrives.
        gui.sendAndWaitUntilQueued("PlayStateChanged", {{"isPlaying", playing}});
        const auto deadline = std::chrono::steady_clock::now() + TestSupport::kPatience;
        // Turns stop once the state has flipped, so a play costs the fewest turns; the replies of
        // those turns are returned.
        while (engine.getIsPlaying() != playing && std::chrono::steady_clock::now() < deadline) {
            engine.runTurn();
        }
        EXPECT_EQ(engine.getIsPlaying(), playing);
        return receivedSoFar();
    }

    std::vector<json> turns(int count)
    {
        for (int i = 0; i < count; ++i) {
            engine.runTurn();
        }
        return receivedSoFar();
    }

    std::string writePreset(const std::string& name) const
    {
        // folder.write returns the written file's path, which becomes the "path" of an
        // "instr_path" message.
        return folder.write("presets/" + name + ".json", presetText(name));
    }

    std::vector<json> loadPreset(const std::string& name, int track)
    {
        return handle("instr_path", {{"instr", name}, {"path", writePreset(name)}, {"track", track}});
    }

    // Sends a message and turns the engine until `done` holds; what the engine
    // sent meanwhile is discarded. For the steps that set a test up, so that
    // they rest on the engine's state rather than on its replies.
    void perform(const std::string& type, const json& data, const std::function<bool()>& done)
    {
        // done is checked before the first turn, so a step that already holds runs no turn at all.
        gui.send(type, data);
        const auto deadline = std::chrono::steady_clock::now() + TestSupport::kPatience;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            engine.runTurn();
        }
        ASSERT_TRUE(done()) << type;
        // The replies are taken in and dropped, so they are not mistaken for the next step's
        // answer.
        receivedSoFar();
    }

    void installPreset(const std::string& name, int track)
    {
        // Success is the list growing from its size before, so a preset loaded earlier does not
        // satisfy the wait.
        const auto loaded = engine.getLoadedInstruments().size();
        perform("instr_path", {{"instr", name}, {"path", writePreset(name)}, {"track", track}}, [&] {
            return engine.getLoadedInstruments().size() > loaded;
        });
    }

    void setBpm(int bpm)
    {
        perform("set_bpm", {{"bpm", bpm}}, [&] {
            return engine.getBpm() == static_cast<std::uint64_t>(bpm);
        });
    }

    // The first MixModule in the graph; at(0) throws when there is none.
    std::shared_ptr<MixModule> mixer() { return modulesOf<MixModule>(engine.getGraph()).at(0); }

    std::vector<json> leftOver;
};

} // namespace

// The failure is told once, and the chain is built all the same over the
// backend, which goes on trying from its writes.
TEST(AudioEngineInitTest, AFailingDeviceIsToldOnceAndWaitedFor)
{
    TestSupport::EngineSegments segments;
    ScratchFolder folder;
    // RecordingBackend constructed with false stands for a device that fails; the engine is built
    // over it.
    BackendOverride failing{std::make_shared<RecordingBackend>(false)};
    AudioEngine engine;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(engine.init());
    const std::string printed = ::testing::internal::GetCapturedStderr();
    const std::string line = "Error building instrument: Failed to open ALSA output backend\n";
    ASSERT_NE(printed.find(line), std::string::npos) << printed;
    // Searching again after the first match finds nothing, so the line was printed exactly once.
    EXPECT_EQ(printed.find(line, printed.find(line) + 1), std::string::npos) << printed;
    // Even with the device failing, init still leaves the output and the mixer in the graph.
    ASSERT_EQ(engine.getGraph().getModules().size(), 2u);
    EXPECT_EQ(engine.getGraph().getModules()[0]->getType(), "audio_out");
}

TEST_F(AudioEngineTest, InitBuildsAMixerOfTenInputsFeedingTheOutput)
{
    const auto modules = engine.getGraph().getModules();
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0]->getType(), "audio_out");
    EXPECT_EQ(modules[1]->getType(), "mix");
    EXPECT_EQ(mixer()->getInputs().size(), 10u);
    const auto order = engine.getGraph().getExecutionOrder();
    ASSERT_EQ(order.size(), 2u);
    // The mixer comes first in the execution order, so the output takes in the mix of the same
    // turn.
    EXPECT_EQ(order[0], modules[1]);
}

// The engine starts at 30 beats per minute. The first playing turn reports phase 0.0 before it
// renders, and after it the phase is 30 * 256 / (60 * 44100) = 0.0029025.
TEST_F(AudioEngineTest, FirstPlayingTurnReportsQuarterZeroThenAdvances)
{
    const auto messages = setPlaying(true);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(isShortTransport(messages[0]));
    EXPECT_EQ(messages[0].at("data"), json::parse(R"({"bpm":30,"is_playing":true,"playhead_phase":0.0})"));
    ASSERT_TRUE(isFullTransport(messages[1]));
    const auto& full = messages[1].at("data");
    EXPECT_EQ(full.dump(),
              R"({"bpm":30,"buffer_size":256,"is_playing":true,"playhead_phase":0.0,"sample_rate":44100.0})");
    EXPECT_TRUE(full.at("playhead_phase").is_number_float());
    EXPECT_TRUE(full.at("sample_rate").is_number_float());
    EXPECT_NEAR(engine.getPlayheadPhase(), 0.0029025, 1e-7);
}

// The full report of turn 1 is the only one in turns 1 to 22: 22 * 0.011610 = 0.25542 only crosses
// the quarter at 0.25 when turn 23 reports, and that turn's full report carries 0.2554.
TEST_F(AudioEngineTest, At120BpmQuarterOneIsReportedInTheTwentyThirdTurn)
{
    setBpm(120);
    auto reports = onlyOfType(setPlaying(true), "transport_state"); // playing turn 1
    auto more = turns(21); // turns 2 to 22
    reports.insert(reports.end(), more.begin(), more.end());
    ASSERT_EQ(std::count_if(reports.begin(), reports.end(), isFullTransport), 1);
    EXPECT_NEAR(engine.getPlayheadPhase(), 22 * kPhaseStepAt120, 1e-9);

    const auto turn23 = turns(1);
    ASSERT_EQ(turn23.size(), 1u);
    ASSERT_TRUE(isFullTransport(turn23[0]));
    EXPECT_NEAR(turn23[0].at("data").at("playhead_phase").get<double>(), 0.2554, 1e-4);
    EXPECT_EQ(turn23[0].at("data").at("bpm"), 120);
}

// At 30 beats per minute a few turns stay well under the quarter. Paused turns must leave the
// phase exactly where it was, and the resume advances it without a full report, since no quarter
// was crossed.
TEST_F(AudioEngineTest, ResumingInTheSameQuarterSendsNoFullReport)
{
    setPlaying(true);
    turns(3);
    setPlaying(false);
    const double phase = engine.getPlayheadPhase();
    ASSERT_LT(phase, 0.25);
    turns(5);
    EXPECT_EQ(engine.getPlayheadPhase(), phase);
    const auto resumed = setPlaying(true);
    EXPECT_EQ(std::count_if(resumed.begin(), resumed.end(), isFullTransport), 0);
    EXPECT_GT(engine.getPlayheadPhase(), phase);
}

// At 120 beats per minute a cycle lasts one second of sound: frame n of what
// was played from phase 0 has the phase n / 44100. What is reported is the
// phase of the first frame the listener has not heard yet.
TEST_F(AudioEngineTest, ReportedPhaseIsThatOfTheFirstFrameNotYetHeard)
{
    setBpm(120);
    installPreset("lead", 0);
    setPlaying(true);
    turns(40);
    // Forty playing turns have filled the copy with whole blocks, and the phase must match the
    // frame count: at 120 a cycle is 44100 frames, so the phase is written / 44100 modulo 1.
    const size_t written = backend->framesWritten();
    ASSERT_EQ(written % AudioEngine::kBlockFrames, 0u);
    ASSERT_NEAR(engine.getPlayheadPhase(), std::fmod(written / 44100.0, 1.0), 1e-9)
        << "every playing turn should have played one block";

    struct Case {
        size_t notYetHeard;
        const char* what;
    };
    // 1323 frames is 30 ms at 44100. The last case claims every frame is still unheard, so the
    // report gives the phase of the start of what was written.
    for (const Case& queued :
         {Case{0, "nothing queued"}, Case{1536, "three blocks queued"},
          Case{1536 + 1323, "three blocks and the device's latency"}, Case{written, "nothing heard yet"}}) {
        SCOPED_TRACE(queued.what);
        backend->framesNotYetHeard = queued.notYetHeard;
        // Setting the same tempo changes nothing but draws a report, which is what is measured.
        gui.sendAndWaitUntilQueued("set_bpm", {{"bpm", 120}});
        // A marker left from the message before may end a turn's draining
        // first; the report goes out before the turn that sent it renders.
        size_t before = 0;
        std::vector<json> reports;
        // Up to three turns. before is the copy's size just ahead of the turn that sends the
        // report, since that report goes out before the turn renders.
        for (int turn = 0; turn < 3 && reports.empty(); ++turn) {
            before = backend->framesWritten();
            engine.runTurn();
            reports = onlyOfType(receivedSoFar(), "transport_state");
        }
        ASSERT_FALSE(reports.empty());
        // Phase of the first unheard frame: for example, before = 20480 with 1536 queued gives
        // 18944 / 44100 ≈ 0.4296.
        const double expected = std::fmod((before - queued.notYetHeard) / 44100.0, 1.0);
        EXPECT_NEAR(reports.front().at("data").at("playhead_phase").get<double>(), expected, 1e-9);
    }
}

TEST_F(AudioEngineTest, PausingDropsWhatIsQueuedOnceAndRestsTheDevice)
{
    // Once at start, since the engine is built paused.
    EXPECT_EQ(backend->rests, 1) << "the engine starts paused";
    installPreset("lead", 0);
    setPlaying(true);
    turns(3);
    EXPECT_EQ(backend->drops, 0);
    setPlaying(false);
    // The pause from playing drops the device's queue once and rests it a second time.
    EXPECT_EQ(backend->drops, 1);
    EXPECT_EQ(backend->rests, 2);
    // A second pause while already paused is only answered; it neither drops nor rests again.
    handle("PlayStateChanged", {{"isPlaying", false}});
    EXPECT_EQ(backend->drops, 1) << "only a pause of playing sound drops the queue";
    EXPECT_EQ(backend->rests, 2);
}

// A playing turn waits for the device before it takes its messages in: what
// came meanwhile is in the block it renders, which then goes out at once. A
// pause that came while it waited leaves that turn without a block.
TEST_F(AudioEngineTest, APlayingTurnTakesInWhatCameWhileItWaitedForTheDevice)
{
    installPreset("lead", 0);
    setPlaying(true);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        engine.runTurn();
        return !backend->writtenBlocks().empty();
    })) << "nothing is written while playing";
    const size_t written = backend->writtenBlocks().size();
    const int waits = backend->waits;
    // The callback runs inside the turn's wait for the device and queues a pause there, so the
    // same turn takes the pause in before it renders.
    backend->onNextWait = [&] {
        gui.sendAndWaitUntilQueued("PlayStateChanged", {{"isPlaying", false}});
    };
    engine.runTurn();
    // Exactly one more wait: the turn waited before taking its messages in.
    EXPECT_EQ(backend->waits, waits + 1);
    EXPECT_FALSE(engine.getIsPlaying());
    EXPECT_EQ(backend->writtenBlocks().size(), written) << "a block was rendered before the pause was taken in";
    receivedSoFar();

    // Paused, a turn does not wait for the device.
    turns(3);
    // The wait count is unchanged after three paused turns.
    EXPECT_EQ(backend->waits, waits + 1);
}

TEST_F(AudioEngineTest, PausedSetBpmIsAnsweredByOneShortReport)
{
    // A fractional tempo is cut to its whole part: 120.9 becomes 120.
    const auto messages = handle("set_bpm", {{"bpm", 120.9}});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].at("data"), json::parse(R"({"bpm":120,"is_playing":true,"playhead_phase":0.0})"));
    EXPECT_EQ(engine.getBpm(), 120u);
}

TEST_F(AudioEngineTest, AMessageThatCannotBeHandledCostsItselfOnlyAndTheTurnGoesOn)
{
    // Five messages in one turn: two tempos, a pattern selection, a string that is not JSON and an
    // object whose type is a number.
    gui.send("set_bpm", {{"bpm", 100}});
    gui.send("PatternSelected", {{"patternIdx", 1}});
    gui.sendRaw("junk");
    gui.sendRaw(R"({"type":5})");
    gui.sendAndWaitUntilQueued("set_bpm", {{"bpm", 140}});

    const auto first = turns(1);
    EXPECT_EQ(engine.getBpm(), 140u);
    // Both tempo messages are answered with a short report, and the last value, 140, is the one
    // that stays; the three others do not stop the turn.
    EXPECT_EQ(std::count_if(first.begin(), first.end(), isShortTransport), 2) << json(first).dump();
}

TEST_F(AudioEngineTest, PlayStateRules)
{
    // An object without isPlaying and a bare array are each answered with only the short report
    // and leave the engine paused.
    EXPECT_EQ(handle("PlayStateChanged", json::object()).size(), 1u);
    EXPECT_EQ(handle("PlayStateChanged", json::array({true})).size(), 1u);
    EXPECT_FALSE(engine.getIsPlaying());

    ::testing::internal::CaptureStderr();
    // An integer where a boolean belongs is a parse error: an error is printed, nothing is
    // answered, and the state does not change.
    const auto refused = handleUnanswered("PlayStateChanged", {{"isPlaying", 1}});
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("IPC message parse error: "));
    EXPECT_TRUE(refused.empty());
    EXPECT_FALSE(engine.getIsPlaying());
}

TEST_F(AudioEngineTest, SetBpmReachesEverySequencerAndRefusesUnsafeValues)
{
    installPreset("lead", 0);
    installPreset("bass", 1);
    handle("set_bpm", {{"bpm", 120.9}});
    // One sequencer per loaded instrument, and the tempo reached both, cut to 120.
    const auto sequencers = modulesOf<PolyrhythmicSequencerModule>(engine.getGraph());
    ASSERT_EQ(sequencers.size(), 2u);
    for (const auto& sequencer : sequencers) {
        EXPECT_EQ(sequencer->getCpm(), 120.0f);
    }

    // Below zero, just above 1000, and beyond any integer: each is warned about in yellow, and
    // both the engine and its report keep 120.
    for (const double refused : {-5.0, 1000.5, 1e300}) {
        ::testing::internal::CaptureStderr();
        const auto messages = handle("set_bpm", {{"bpm", refused}});
        EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("\033[33m")) << refused;
        EXPECT_EQ(engine.getBpm(), 120u) << refused;
        EXPECT_EQ(messages.back().at("data").at("bpm"), 120) << refused;
    }
    // 1000 itself is accepted, so the upper bound is inclusive; a boolean tempo gets no reply at
    // all.
    handle("set_bpm", {{"bpm", 1000}});
    EXPECT_EQ(engine.getBpm(), 1000u);
    EXPECT_TRUE(handleUnanswered("set_bpm", {{"bpm", true}}).empty());
}

TEST_F(AudioEngineTest, InstrumentLoadedAsksForThePresetFile)
{
    // The engine asks the GUI for the preset's path, and then the short report follows.
    const auto messages = handle("InstrumentLoaded", {{"instr", "lead"}});
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], json::parse(R"({"type":"InstrumentPath","data":{"instr":"lead"}})"));
    // Without an instr name there is no reply.
    EXPECT_TRUE(handleUnanswered("InstrumentLoaded", json::object()).empty());
}

TEST_F(AudioEngineTest, FirstInstrPathBuildsTheTrackAndLaterOnesOnlyReply)
{
    ::testing::internal::CaptureStdout();
    const auto first = loadPreset("lead", 2);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Set track index for polyrhythmic sequencer: 2\n"));
    ASSERT_EQ(first.size(), 2u);
    // The first reply asks for the track's circles, with the instrument's name and track.
    EXPECT_EQ(first[0], json::parse(R"({"type":"GetCircleUpdate","data":{"instr":"lead","track":2}})"));

    auto& graph = engine.getGraph();
    // Output, mixer, instrument and sequencer.
    ASSERT_EQ(graph.getModules().size(), 4u);
    const auto instrument = modulesOf<Instrument>(graph).at(0);
    const auto sequencer = modulesOf<PolyrhythmicSequencerModule>(graph).at(0);
    EXPECT_EQ(instrument->getSlot(), 2);
    EXPECT_EQ(sequencer->getTrack(), 2);
    // The new sequencer starts at the engine's tempo of 30.
    EXPECT_EQ(sequencer->getCpm(), 30.0f);
    EXPECT_THAT(instrument->getName(), ::testing::StartsWith("lead_"));
    EXPECT_EQ(instrument->getGraph().getModules().size(), 3u);
    const auto connections = graph.getConnections();
    // Connection 0 is the mixer into the output from init; the load adds sequencer to instrument
    // and instrument to mixer input 0, the first free one.
    ASSERT_EQ(connections.size(), 3u);
    EXPECT_EQ(connections[1]->getSource(), sequencer->getOutputs()[0]);
    EXPECT_EQ(connections[1]->getDestination(), instrument->getInputs()[0]);
    EXPECT_EQ(connections[2]->getSource(), instrument->getOutputs()[0]);
    EXPECT_EQ(connections[2]->getDestination(), mixer()->getInputs()[0]);

    // A second load under the same name only replies with the new track and builds nothing,
    // whatever the path is.
    const auto again = handle("instr_path", {{"instr", "lead"}, {"path", "presets/lead.json"}, {"track", 5}});
    EXPECT_EQ(again[0], json::parse(R"({"type":"GetCircleUpdate","data":{"instr":"lead","track":5}})"));
    EXPECT_EQ(graph.getModules().size(), 4u);
}

TEST_F(AudioEngineTest, InstrPathWithoutTrackUsesMinusOne)
{
    ::testing::internal::CaptureStdout();
    // With no track given, both the log and the reply use -1, and the instrument's slot is -1 too.
    const auto messages = handle("instr_path", {{"instr", "lead"}, {"path", writePreset("lead")}});
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                HasSubstr("Set track index for polyrhythmic sequencer: -1\n"));
    EXPECT_EQ(messages.at(0).at("data").at("track"), -1);
    EXPECT_EQ(modulesOf<Instrument>(engine.getGraph()).at(0)->getSlot(), -1);
}

TEST_F(AudioEngineTest, InstrPathThatCannotBeLoadedBuildsNothing)
{
    writePreset("lead");
    folder.write("outside.json", presetText("outside"));
    folder.write("presets/sub/deep.json", presetText("deep"));
    folder.write("presets/lead.txt", presetText("lead"));
    std::filesystem::create_symlink(folder.path() / "outside.json", folder.path() / "presets" / "link.json");
    // In order: a missing file, a file outside presets as a relative and as an absolute path, a ..
    // escape, a symlink out of presets, a file in a subfolder, a file without the .json extension,
    // and the presets folder itself.
    const std::string refused[] = {
        "presets/absent.json",     "outside.json",      (folder.path() / "outside.json").string(),
        "presets/../outside.json", "presets/link.json", "presets/sub/deep.json",
        "presets/lead.txt",        "presets",
    };
    for (const auto& path : refused) {
        ::testing::internal::CaptureStderr();
        const auto messages = handle("instr_path", {{"instr", "lead"}, {"path", path}, {"track", 0}});
        EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Error loading instrument from path: "))
            << path;
        // A refused path builds nothing, so only the short report comes back.
        EXPECT_EQ(messages.size(), 1u) << path; // the short report only
        EXPECT_EQ(engine.getGraph().getModules().size(), 2u) << path;
        EXPECT_TRUE(engine.getLoadedInstruments().empty()) << path;
    }
    // A refused path leaves the name free for a good one.
    EXPECT_EQ(loadPreset("lead", 0).size(), 2u);
}

TEST_F(AudioEngineTest, AnInstrumentBeyondTheMixersInputsIsRefusedUntilADeleteFreesOne)
{
    // One instrument per track takes all ten mixer inputs; each load adds an instrument and a
    // sequencer, for 2 + 20 modules.
    for (int track = 0; track < 10; ++track) {
        installPreset("preset" + std::to_string(track), track);
    }
    auto& graph = engine.getGraph();
    ::testing::internal::CaptureStderr();
    gui.send("instr_path", {{"instr", "preset10"}, {"path", writePreset("preset10")}, {"track", 10}});
    const auto eleventh = turnUntilReceived(isShortTransport, "the eleventh instr_path");
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("Error loading instrument from path: all 10 mixer inputs are taken"));
    // The eleventh is refused for want of an input; the count staying at 22 shows nothing of it
    // stays in the graph.
    EXPECT_EQ(graph.getModules().size(), 2u + 20u) << "a refused instrument leaves modules behind";
    EXPECT_TRUE(onlyOfType(eleventh, "GetCircleUpdate").empty());
    EXPECT_EQ(engine.getLoadedInstruments().size(), 10u);

    // Finds the mixer input that this instrument's output feeds, taking the last matching
    // connection in the graph's order.
    const auto fedBy = [&](const std::shared_ptr<Instrument>& instrument) {
        std::shared_ptr<Engine::Port::InputPort> destination;
        for (const auto& connection : graph.getConnections()) {
            if (connection->getSource() == instrument->getOutputs()[0]) {
                destination = connection->getDestination();
            }
        }
        return destination;
    };
    const auto freed = fedBy(modulesOf<Instrument>(graph).at(3));
    ASSERT_NE(freed, nullptr);
    // Deleting track 3 removes its instrument and sequencer, for 2 + 18 modules.
    perform("instr_delete", {{"slot", 3}}, [&] {
        return graph.getModules().size() == 2u + 18u;
    });
    installPreset("preset10", 10);
    // The instrument added last is wired to the input the deleted one gave up.
    EXPECT_EQ(fedBy(modulesOf<Instrument>(graph).back()), freed);
}

// Deleted while its note sounds, an instrument fades out instead of stopping
// dead, then leaves the graph; meanwhile its track is free.
TEST_F(AudioEngineTest, AnInstrumentDeletedWhilePlayingFadesOutThenGoes)
{
    setBpm(120);
    json sine = json::parse(presetText("lead"));
    // Module 2 of presetText is the oscillator; a sine's largest step is steady enough to bound
    // the fade against.
    sine["modules"][2]["params"] = {{"waveform", "sine"}};
    perform("instr_path", {{"instr", "lead"}, {"path", folder.write("presets/lead.json", sine.dump())}, {"track", 1}},
            [&] {
                return engine.getLoadedInstruments().size() == 1u;
            });
    // Note 69 lasts the whole cycle in a subdivision of 1, so it is still sounding when the delete
    // comes.
    const json held = {{"active", true}, {"value", 69}, {"velocity", 100}, {"duration", 4}};
    handle("CircleUpdated",
           {{"reset", true},
            {"track", 1},
            {"circle_idx", 0},
            {"deleted", false},
            {"deleted_circle_idx", -1},
            {"circles",
             {{{"mute", false},
               {"solo", false},
               {"subdivisions", {{{"subdivision", 1}, {"mod", "default"}, {"notes", {held}}}}}}}}});
    auto& graph = engine.getGraph();
    setPlaying(true);
    const auto instrument = modulesOf<Instrument>(graph).at(0);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        engine.runTurn();
        return !instrument->getVoicePool().getActiveVoices().empty();
    })) << "no note started";
    turns(4);
    const auto isLoud = [](const std::vector<double>& block) {
        return std::any_of(block.begin(), block.end(), [](double sample) {
            return std::abs(sample) > 0.01;
        });
    };
    // The last block written before the delete has to be loud, or the fade has nothing to fade
    // from.
    ASSERT_TRUE(isLoud(backend->writtenBlocks().back())) << "the note does not sound";
    const std::size_t before = backend->writtenBlocks().size();

    // Queued before the turns, so the delete is taken in by the first turn below.
    gui.sendAndWaitUntilQueued("instr_delete", {{"slot", 1}});
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        engine.runTurn();
        return modulesOf<Instrument>(graph).empty();
    })) << "the instrument stays";
    // The track's sequencer goes with the instrument, and the mixer input is free again.
    EXPECT_TRUE(modulesOf<PolyrhythmicSequencerModule>(graph).empty());
    EXPECT_TRUE(mixer()->hasFreeInput());

    // Sound from the last loud block on: no step larger than the sine's own.
    std::vector<double> heard;
    const auto blocks = backend->writtenBlocks();
    // Starts one block before the delete, so the jump from the loud block into the fade is
    // measured too.
    for (std::size_t b = before - 1; b < blocks.size(); ++b) {
        heard.insert(heard.end(), blocks[b].begin(), blocks[b].end());
    }
    double ownStep = 0.0;
    // The first block of heard is the last loud block, plain sine, which sets the step the fade
    // must not exceed; the 1.01 and 1e-9 allow for rounding.
    for (std::size_t i = 1; i < static_cast<std::size_t>(AudioEngine::kBlockFrames); ++i) {
        ownStep = std::max(ownStep, std::abs(heard[i] - heard[i - 1]));
    }
    double largestStep = 0.0;
    for (std::size_t i = 1; i < heard.size(); ++i) {
        largestStep = std::max(largestStep, std::abs(heard[i] - heard[i - 1]));
    }
    EXPECT_LE(largestStep, ownStep * 1.01 + 1e-9);
    // The fade lasts 5 ms, less than half a block; then nothing feeds the device.
    ASSERT_GT(blocks.size(), before) << "no fade was rendered";
    const auto& last = blocks.back();
    // Only the last block's second half is checked, since the fade may fall anywhere in the block
    // it ends in.
    EXPECT_FALSE(isLoud(std::vector<double>(last.begin() + static_cast<std::ptrdiff_t>(last.size() / 2), last.end())))
        << "the sound does not end";
}

// Everything written from block `first` on, as one stream.
std::vector<double> streamFrom(const std::vector<std::vector<double>>& blocks, std::size_t first)
{
    // Blocks from `first` to the end, concatenated in the order they were written; a first past
    // the end gives an empty stream.
    std::vector<double> stream;
    for (std::size_t b = first; b < blocks.size(); ++b) {
        stream.insert(stream.end(), blocks[b].begin(), blocks[b].end());
    }
    return stream;
}

// The first frame from `from` on that sounds after at least a block of
// silence, the stream's start counting as silence before it.
std::size_t onsetAfter(const std::vector<double>& stream, std::size_t from)
{
    // With `from` at 0 the count starts full, so a sound at frame 0 or 1 counts as an onset. Only
    // exact zeros count as silence: a stream of zero, then sound, gives 1.
    std::size_t silent = from == 0 ? static_cast<std::size_t>(AudioEngine::kBlockFrames) : 0;
    for (std::size_t i = from; i < stream.size(); ++i) {
        if (stream[i] != 0.0 && silent >= static_cast<std::size_t>(AudioEngine::kBlockFrames)) {
            return i;
        }
        silent = stream[i] == 0.0 ? silent + 1 : 0;
    }
    return stream.size();
}

double largestStepOf(const std::vector<double>& samples, std::size_t from, std::size_t count)
{
    double largest = 0.0;
    // The end is clamped to the vector's size; a count below 2 gives 0.
    for (std::size_t i = from + 1; i < std::min(from + count, samples.size()); ++i) {
        largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
    }
    return largest;
}

// One sine note a cycle (a second at 120), a quarter of it long. The first
// note of a play, and the first after a pause and a play, is rendered whole
// from its frame: the same samples as the same note a cycle later. The note
// held over the pause comes back through a fade, no step above its own.
TEST_F(AudioEngineTest, TheFirstNoteOfAPlayIsTheNoteACycleLaterAndAResumeFadesIn)
{
    setBpm(120);
    json sine = json::parse(presetText("lead"));
    // Module 2 of presetText is the oscillator and module 1 the envelope.
    sine["modules"][2]["params"] = {{"waveform", "sine"}};
    // At its level within a millisecond, and over as soon after its end.
    sine["modules"][1]["params"] = {{"attack", 0.001}, {"decay", 0.001}, {"sustain", 1.0}, {"release", 0.01}};
    perform("instr_path", {{"instr", "lead"}, {"path", folder.write("presets/lead.json", sine.dump())}, {"track", 1}},
            [&] {
                return engine.getLoadedInstruments().size() == 1u;
            });
    // In a subdivision of 1 the note starts once a cycle; its duration makes it a quarter of the
    // cycle, kNote = 11025 frames.
    const json note = {{"active", true}, {"value", 69}, {"velocity", 100}, {"duration", 4}};
    handle("CircleUpdated",
           {{"reset", true},
            {"track", 1},
            {"circle_idx", 0},
            {"circles", {{{"subdivisions", {{{"subdivision", 1}, {"notes", {note}}}}}}}}});
    constexpr std::size_t kCycle = 44100;
    constexpr std::size_t kNote = kCycle / 4;
    const auto framesFrom = [&](std::size_t first) {
        return streamFrom(backend->writtenBlocks(), first);
    };
    // Turns until at least `frames` frames have been written from block `first` on.
    const auto playUntil = [&](std::size_t first, std::size_t frames) {
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            engine.runTurn();
            return framesFrom(first).size() >= frames;
        }));
    };

    const std::size_t firstBlock = backend->writtenBlocks().size();
    setPlaying(true);
    // Paused halfway through the second note.
    ASSERT_NO_FATAL_FAILURE(playUntil(firstBlock, kCycle + kNote / 2));
    setPlaying(false);
    const std::vector<double> played = framesFrom(firstBlock);
    // Frame 0 is zero as the envelope starts from nothing, so the onset lies at 1.
    ASSERT_EQ(onsetAfter(played, 0), 1u) << "the first block does not start with the note";
    const std::size_t second = onsetAfter(played, kNote);
    // The second onset lies one cycle later, at 44101, within a frame.
    ASSERT_NEAR(static_cast<double>(second), static_cast<double>(kCycle + 1), 1.0);
    for (std::size_t i = 0; i < kNote / 2; ++i) {
        // second - 1 lines the second note's frame 0 up with frame 0 of the play, so the first
        // half of both notes must agree sample for sample.
        ASSERT_NEAR(played[i], played[second - 1 + i], 1e-9) << "frame " << i;
    }

    const std::size_t resumeBlock = backend->writtenBlocks().size();
    setPlaying(true);
    ASSERT_NO_FATAL_FAILURE(playUntil(resumeBlock, 2 * kCycle + kNote));
    const std::vector<double> resumed = framesFrom(resumeBlock);
    // The last 2048 frames before the pause are the held second note at full level.
    const double ownStep = largestStepOf(played, played.size() - 2048, 2048);
    ASSERT_GT(ownStep, 0.0);
    // From the silence the pause faded to.
    std::vector<double> aroundResume{0.0};
    // The leading 0.0 lets the first resumed sample's jump from silence be measured as well.
    aroundResume.insert(aroundResume.end(), resumed.begin(), resumed.begin() + 1024);
    EXPECT_LE(largestStepOf(aroundResume, 0, aroundResume.size()), 4.0 * ownStep);
    // Under a ramp from silence over 5 ms (220 frames), as the pause's fade.
    double level = 0.0;
    // level is the held note's peak before the pause.
    for (std::size_t i = played.size() - 2048; i < played.size(); ++i) {
        level = std::max(level, std::abs(played[i]));
    }
    // 220 frames is about 5 ms at 44100. Frame i may reach at most 1.1 * level * (i + 1) / 221, a
    // ramp climbing from silence to a tenth above the note's level.
    for (std::size_t i = 0; i < 220; ++i) {
        ASSERT_LE(std::abs(resumed[i]), 1.1 * level * static_cast<double>(i + 1) / 221.0) << "frame " << i;
    }

    // Searching from 1 skips the held note the resume continues, which begins at frame 0 with no
    // silence before it.
    const std::size_t third = onsetAfter(resumed, 1);
    const std::size_t fourth = onsetAfter(resumed, third + kNote);
    ASSERT_LT(fourth + kNote, resumed.size());
    // Two onsets one cycle apart, as the first two were, and their first halves must match.
    EXPECT_NEAR(static_cast<double>(fourth - third), static_cast<double>(kCycle), 1.0);
    for (std::size_t i = 0; i < kNote / 2; ++i) {
        ASSERT_NEAR(resumed[third + i], resumed[fourth + i], 1e-9) << "frame " << i;
    }
}

TEST_F(AudioEngineTest, InstrDeleteRemovesByIdEvenWhenAnotherNameHoldsItsDigits)
{
    // The next ids: the first instrument, its three modules and its sequencer,
    // then the second instrument, whose id the first one's name will contain.
    const int probe = ModuleFactory::getInstance().create("instrument_audio_out", nullptr)->getId();
    const std::string decoy = "drums" + std::to_string(probe + 6);
    installPreset(decoy, 0);
    installPreset("keys", 1);
    auto& graph = engine.getGraph();
    // The second instrument in the graph has the id written into the first one's name.
    ASSERT_EQ(modulesOf<Instrument>(graph).at(1)->getId(), probe + 6);

    perform("instr_delete", {{"slot", 1}}, [&] {
        // Deleting slot 1 leaves output, mixer, the decoy and its sequencer.
        return graph.getModules().size() == 4u;
    });
    const auto instruments = modulesOf<Instrument>(graph);
    ASSERT_EQ(instruments.size(), 1u);
    EXPECT_THAT(instruments[0]->getName(), ::testing::StartsWith(decoy + "_"));
    const auto sequencers = modulesOf<PolyrhythmicSequencerModule>(graph);
    ASSERT_EQ(sequencers.size(), 1u);
    EXPECT_EQ(sequencers[0]->getTrack(), 0);

    // Slot 7 holds nothing: the delete is answered and the graph stays at four; a delete without a
    // slot gets no reply at all.
    handle("instr_delete", {{"slot", 7}});
    EXPECT_EQ(graph.getModules().size(), 4u);
    EXPECT_TRUE(handleUnanswered("instr_delete", json::object()).empty());

    // The name stays remembered: loading it again only replies.
    handle("instr_path", {{"instr", "keys"}, {"path", "presets/keys.json"}, {"track", 1}});
    EXPECT_EQ(graph.getModules().size(), 4u);
}

// Deleting a track's instrument takes its modules' handlers with it, and so
// does an instrument whose building failed part-way: however many tracks come
// and go, the dispatcher holds only the handlers of what is in the graph.
TEST_F(AudioEngineTest, HandlersGoWithTheModulesOfDeletedAndFailedInstruments)
{
    auto& graph = engine.getGraph();
    // The handler count of the bare graph; one track's modules add to it.
    const std::size_t base = engine.getHandlerCount();
    installPreset("first", 1);
    const std::size_t withATrack = engine.getHandlerCount();
    ASSERT_GT(withATrack, base);
    // Forty delete and load pairs on the same track, each returning the count exactly to base and
    // then to withATrack.
    for (int pair = 0; pair < 40; ++pair) {
        perform("instr_delete", {{"slot", 1}}, [&] {
            return graph.getModules().size() == 2u;
        });
        EXPECT_EQ(engine.getHandlerCount(), base) << "after " << pair << " delete/path pairs";
        installPreset("track" + std::to_string(pair), 1);
        EXPECT_EQ(engine.getHandlerCount(), withATrack);
    }

    json broken = json::parse(presetText("broken"));
    // The added connection names a module the preset lacks, so the build fails after its modules
    // were created.
    broken["connections"].push_back({{"from", "osc:out"}, {"to", "nowhere:in"}});
    const std::string brokenPath = folder.write("presets/broken.json", broken.dump());
    ::testing::internal::CaptureStderr();
    // The build fails, so the only reply is get_scene's marker.
    handleUnanswered("instr_path", {{"instr", "broken"}, {"path", brokenPath}, {"track", 2}});
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Invalid module name in connection"));
    EXPECT_EQ(engine.getHandlerCount(), withATrack) << "a failed build leaves its modules' handlers behind";

    // The modules left keep answering.
    handle("ModuleUpdated", {{"module", "osc"}, {"parameter", "pitch"}, {"value", 0.25}});
}

// The exported scene has twelve lines: braces, the modules key, and a name and type per module
// between their own braces.
TEST_F(AudioEngineTest, GetSceneRepliesWithTheTwelveLineExport)
{
    const auto modules = engine.getGraph().getModules();
    const auto messages = handle("get_scene", json::object());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].at("type"), "scene_info");
    const std::string expected = "{\n\"modules\": [\n{\n\"name\": \"" + modules[0]->getName()
        + "\",\n\"type\": \"audio_out\"\n},\n{\n\"name\": \"" + modules[1]->getName()
        + "\",\n\"type\": \"mix\"\n}\n]\n}";
    EXPECT_EQ(messages[0].at("data"), expected);
    EXPECT_TRUE(isShortTransport(messages[1]));
}

TEST_F(AudioEngineTest, GetGraphRepliesWithConnectionsAndSubmodules)
{
    installPreset("lead", 0);
    const auto messages = handle("get_graph", json::object());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].at("type"), "graph_info");
    // The graph export arrives as a JSON string inside data and is parsed here.
    const auto exported = json::parse(messages[0].at("data").get<std::string>());
    ASSERT_EQ(exported.at("modules").size(), 4u);
    // The mixer exports an empty parameter list.
    EXPECT_TRUE(exported.at("modules")[1].at("parameters").empty()); // the mixer
    const auto& instrument = exported.at("modules")[2];
    EXPECT_EQ(instrument.at("type"), "instrument");
    EXPECT_EQ(instrument.at("submodules").at("modules").size(), 3u);
    EXPECT_TRUE(instrument.at("submodules").contains("connections"));
    EXPECT_FALSE(exported.at("connections").empty());
}

TEST_F(AudioEngineTest, AnInstrumentAnswersGetModuleInfoWithItsInnerScene)
{
    installPreset("lead", 0);
    const auto instrument = modulesOf<Instrument>(engine.getGraph()).at(0);
    // The reply puts the module name and its parameters at the top level; parameters is a string
    // holding the instrument's inner scene.
    const auto messages = handle("get_module_info", {{"module_name", instrument->getName()}});
    ASSERT_EQ(messages.size(), 2u);
    const auto& reply = messages[0];
    EXPECT_EQ(reply.at("type"), "module_info");
    EXPECT_EQ(reply.at("module_name"), instrument->getName());
    EXPECT_FALSE(reply.contains("data"));
    const auto inner = json::parse(reply.at("parameters").get<std::string>());
    ASSERT_EQ(inner.at("modules").size(), 3u);
    // The collector was created right after the instrument, so its name ends in the instrument's
    // id plus 1.
    const auto collectorName = "instrument_audio_out_" + std::to_string(instrument->getId() + 1);
    EXPECT_EQ(inner.at("modules")[0], json({{"type", "instrument_audio_out"}, {"name", collectorName}}));

    // A name no module has, and data that is not an object, each get only the short report.
    EXPECT_EQ(handle("get_module_info", {{"module_name", "lead"}}).size(), 1u);
    EXPECT_EQ(handle("get_module_info", json::array({instrument->getName()})).size(), 1u);
}

namespace {

// A device that takes nothing while it is stalled, as the ring does once it
// has waited out its stall timeout, and everything once it drains again.
class StallingBackend : public Engine::Core::IAudioOutputBackend {
public:
    bool open() override { return true; }
    void close() override {}
    // Every call counts as a write, whether taken or not; while stalled it takes none, and once
    // draining it takes the whole block and counts its frames.
    size_t write(const double*, size_t count) override
    {
        ++writes;
        if (!draining) {
            return 0;
        }
        framesTaken += count;
        return count;
    }

    // Atomic, since the test reads and flips these while the engine calls write.
    std::atomic<bool> draining{false};
    std::atomic<int> writes{0};
    std::atomic<std::uint64_t> framesTaken{0};
};

// CPU time used by this thread alone, so time spent sleeping or blocked does not count.
std::chrono::nanoseconds threadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

TEST(AudioEngineStalledDevice, TurnsKeepOneBlocksTimeWithoutSpinningAndPlayOnWhenItResumes)
{
    ScratchFolder folder;
    auto backend = std::make_shared<StallingBackend>();
    BackendOverride backendOverride{backend};
    AudioEngine engine;
    GuiSide gui;
    ASSERT_TRUE(engine.init());
    engine.subscribeHandlers();
    gui.send("instr_path",
             {{"instr", "lead"}, {"path", folder.write("presets/lead.json", presetText("lead"))}, {"track", 0}});
    // Both messages are sent before any turn; the loop runs until the engine is playing and has
    // written at least once.
    gui.send("PlayStateChanged", {{"isPlaying", true}});
    const auto setUpDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((backend->writes == 0 || !engine.getIsPlaying()) && std::chrono::steady_clock::now() < setUpDeadline) {
        engine.runPacedTurn();
    }
    ASSERT_GT(backend->writes, 0) << "no block reached the device";

    const int writesBefore = backend->writes;
    const auto cpuBefore = threadCpuTime();
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(1)) {
        engine.runPacedTurn();
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const auto cpu = threadCpuTime() - cpuBefore;
    // The test takes each turn here to make one write, so writes count turns.
    const int turns = backend->writes - writesBefore;

    // One block's time a turn is about 86 turns a second; a spinning loop
    // makes thousands at a full core.
    const double blocks = std::chrono::duration<double>(elapsed) / AudioEngine::kBlockDuration;
    // The 1.2 factor and 2 extra allow for turns that run late or at the edges of the second.
    EXPECT_LE(turns, blocks * 1.2 + 2) << "turns in " << std::chrono::duration<double>(elapsed).count() << " s";
    // Under a quarter of the elapsed time in CPU shows that the loop sleeps while the device takes
    // nothing.
    EXPECT_LT(cpu, elapsed / 4) << "the loop spins while the device is stalled";
    EXPECT_EQ(backend->framesTaken, 0u);

    // Once the device drains again, four blocks have to go through within ten seconds.
    backend->draining = true;
    const auto resumeDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (backend->framesTaken < 4u * AudioEngine::kBlockFrames && std::chrono::steady_clock::now() < resumeDeadline) {
        engine.runPacedTurn();
    }
    EXPECT_GE(backend->framesTaken, 4u * AudioEngine::kBlockFrames) << "blocks do not flow again";
}
