// The circle selection talking to the real engine, in-process over the real
// QuorvaneSharedMemory channels, the engine sounding through a recording
// stand-in for the sound device: after a pattern change the engine plays the
// new pattern's circles.

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>
#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "common/Events.hpp"
#include "engine/AudioEngine.hpp"
#include "engine/AudioEngineTestKit.hpp"
#include "gui/LVGL/GuiEventDispatcher.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/CircleSelectionComponent.hpp"
#include "ipc/IIPC.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/ComponentFixture.hpp"
#include "support/LoopbackDispatcher.hpp"
#include "support/TestSegments.hpp"

using EngineTestKit::BackendOverride;
using EngineTestKit::RecordingBackend;
using EngineTestKit::ScratchFolder;
using EngineTestKit::soundingFrequency;
using GUI::V3::CircleSelectionComponent;
using GUI::V3::Note;
using GUI::V3::ProjectData;
using nlohmann::json;

namespace {

// MIDI note numbers. setNotes writes C4 into pattern 0 and G4 into pattern 1, so the two patterns
// sound at different pitches.
constexpr int kC4 = 60;
constexpr int kG4 = 67;

std::string sinePreset()
{
    // A sine oscillator runs through an envelope with near-instant attack, decay and release and
    // full sustain, then to the instrument output. Held notes therefore give a steady tone whose
    // frequency soundingFrequency can measure.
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

// The real channel to the engine, trying again while its slot stays busy: the
// channel gives up after 5 ms, which a loaded test machine can exceed between
// two messages sent back to back.
class PatientChannel : public IPC::IIPC {
public:
    // Holds only a reference, so the wrapped channel must outlive it. The fixture declares
    // toEngine before patientToEngine, so the wrapper is destroyed first.
    explicit PatientChannel(IPC::SharedMemory& channel) : channel(channel) {}

    bool connect(const std::string& name) override { return channel.connect(name); }
    bool disconnect() override { return channel.disconnect(); }
    bool isConnected() const override { return channel.isConnected(); }
    bool send(const std::string& text) override
    {
        // Up to 400 tries back to back with no pause between them. The result is false only when
        // every try was refused.
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (channel.send(text)) {
                return true;
            }
        }
        return false;
    }
    // Byte messages are copied into a string so they get the same retries.
    bool send(const std::vector<uint8_t>& bytes) override { return send(std::string(bytes.begin(), bytes.end())); }
    bool receive(std::string& text) override { return channel.receive(text); }
    bool receive(std::vector<uint8_t>& bytes) override { return channel.receive(bytes); }

private:
    IPC::SharedMemory& channel;
};

class CircleSelectionComponentEngineTest : public TestSupport::ComponentFixture {
protected:
    void SetUp() override
    {
        // The preset file is written before the engine starts, so it exists by the time instr_path
        // asks for it.
        folder.write("presets/lead.json", sinePreset());
        ASSERT_TRUE(engine.init());
        // start() runs on its own thread. TearDown calls stop() and then joins this thread, so
        // start() must return after stop().
        loop = std::thread([this] {
            engine.start();
        });
        toEngine = std::make_unique<IPC::SharedMemory>(IPC::segmentNames().guiToAudio, "gui");
        patientToEngine = std::make_unique<PatientChannel>(*toEngine);
        fromEngine = std::make_unique<IPC::SharedMemory>(IPC::segmentNames().audioToGui, "gui");
        // The reader thread collects the engine's replies, which drainGui later hands to the
        // dispatcher.
        fromEngine->startReaderThread();

        ComponentFixture::SetUp();
        // Set after the fixture's SetUp so that it replaces the fixture's dispatcher. Components
        // built in the test then send over the real channel through PatientChannel.
        guiDispatcher = std::make_unique<EventDispatcher>(patientToEngine.get(), fromEngine.get());
        GUI::eventDispatcher = guiDispatcher.get();
        // A handler that ignores the engine's transport_state reports.
        guiDispatcher->subscribe("transport_state", [](const json&) {});

        GUI::V3::Project& project = model().getProject();
        // The name matches the instr field of the instr_path message the test sends.
        project.instruments[0].preset.name = "lead";
        project.instruments[0].preset.fileName = "lead.json";
        setNotes(0, kC4);
        setNotes(1, kG4);
    }

    void TearDown() override
    {
        // Teardown runs in reverse: the component goes first so its handlers leave before the
        // dispatcher does. The engine stops and its thread joins before the reader thread stops.
        selectionColumn.reset();
        ComponentFixture::TearDown();
        guiDispatcher.reset();
        engine.stop();
        if (loop.joinable()) {
            loop.join();
        }
        fromEngine->stopReaderThread();
    }

    static void setNotes(size_t pattern, int midi)
    {
        // Every note of the first subdivision of circle 0 on track 0 becomes active at the given
        // pitch, so the whole cycle sounds that one pitch.
        for (Note& note : model().getProject().patterns[pattern].sequences[0].circles[0].subdivisions[0].notes) {
            note = Note{.active = true, .value = static_cast<std::uint8_t>(midi), .velocity = 100, .durationStep = 1};
        }
    }

    // What the GUI thread's loop does: sends what a busy slot kept back, then
    // handles the engine's messages.
    void drainGui()
    {
        guiDispatcher->flushOutbox();
        // Handles messages until none is left in the inbox.
        while (processNextMessageGuarded(*guiDispatcher)) {
        }
    }

    void send(const std::string& type, const json& data) { guiDispatcher->send({{"type", type}, {"data", data}}); }

    // Drains the GUI's inbox until the sound device has taken `count` blocks.
    bool waitForBlocks(size_t count)
    {
        // Each poll also drains the GUI, so requests from the engine are answered while the test
        // waits. The 30 seconds leave room for a loaded machine.
        return TestSupport::waitUntil(
            [&] {
                drainGui();
                return backend->writtenBlocks().size() >= count;
            },
            std::chrono::seconds(30));
    }

    ScratchFolder folder;
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>(true, std::chrono::milliseconds(4));
    // Declared after backend, so it is built with the recorder that the test later reads blocks
    // from.
    BackendOverride backendOverride{backend};
    TestSupport::EngineSegments segments;
    Engine::AudioEngine engine;
    std::thread loop;
    std::unique_ptr<IPC::SharedMemory> toEngine;
    std::unique_ptr<PatientChannel> patientToEngine;
    std::unique_ptr<IPC::SharedMemory> fromEngine;
    std::unique_ptr<EventDispatcher> guiDispatcher;
    std::unique_ptr<CircleSelectionComponent> selectionColumn;
};

TEST_F(CircleSelectionComponentEngineTest, AfterAPatternChangeTheEnginePlaysTheNewPatternsCircles)
{
    selectionColumn = std::make_unique<CircleSelectionComponent>();
    selectionColumn->init(screen);
    bool circlesAsked = false;
    // The test subscribes alongside the column's own handler. Seeing this request shows the engine
    // loaded the preset and asked for the track's circles.
    guiDispatcher->subscribe(Events::GetCircleUpdate, [&](const json&) {
        circlesAsked = true;
    });

    send("set_bpm", {{"bpm", 120}});
    send("instr_path", {{"instr", "lead"}, {"path", "presets/lead.json"}, {"track", 0}});
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            drainGui();
            return circlesAsked;
        },
        std::chrono::seconds(10)));
    // Both the model's flag and the engine's message are set so that the GUI and the engine agree
    // that playback is on.
    model().getProject().isPlaying = true;
    send("PlayStateChanged", {{"isPlaying", true}});

    // 120 beats a minute: one cycle of four steps takes about 86 blocks.
    ASSERT_TRUE(waitForBlocks(90));
    int sounding = 0;
    // 261.6 Hz is the equal-tempered pitch of MIDI 60. At least 20 blocks must carry it.
    EXPECT_NEAR(soundingFrequency(backend->writtenBlocks(), 0, sounding), 261.6, 12.0);
    EXPECT_GE(sounding, 20);

    // The number of blocks written at the moment of the change.
    const size_t switched = backend->writtenBlocks().size();
    model().setCurrentPattern(1);
    // A note sounding at the change plays out its step (about 11 blocks).
    const size_t settled = switched + 30;
    // Skips 30 blocks past the change, well beyond the roughly 11-block note tail, then waits for
    // 90 more. The measurement therefore covers only the new pattern.
    ASSERT_TRUE(waitForBlocks(settled + 90));
    // 392.0 Hz is MIDI 67, the note of pattern 1, so the change must have sent the new pattern's
    // circles to the engine.
    EXPECT_NEAR(soundingFrequency(backend->writtenBlocks(), settled, sounding), 392.0, 12.0);
    EXPECT_GE(sounding, 20);
}

} // namespace
