// The instrument screen and the real engine in one process, as in the
// program: the engine on its own thread behind the real shared-memory
// channels, sounding into a recording stand-in for the sound device, and the
// screen driven through the toolkit's injected pointer.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <lv_test_hooks.h>
#include <lvgl.h>
#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "common/Events.hpp"
#include "engine/AudioEngine.hpp"
#include "engine/AudioEngineTestKit.hpp"
#include "gui/LVGL/GuiEventDispatcher.hpp"
#include "gui/LVGL/v3/Component/TopBarComponent.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/Component/SynthEditComponent.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/InstrumentScreen.hpp"
#include "gui/LVGL/v3/Widget/ButtonWidget.hpp"
#include "gui/LVGL/v3/Widget/DropdownWidget.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/LoopbackDispatcher.hpp"
#include "support/TestSegments.hpp"

using namespace GUI::V3;
using namespace EngineTestKit;
using Engine::AudioEngine;

namespace {

// The expected pitch is this raised by Beta's 7 semitones: 261.6256 × 2^(7/12) ≈ 392.0 Hz, checked
// within 8 Hz.
constexpr double kMiddleC = 261.6256;

// A sine voice whose oscillator sits `pitch` semitones away from the note played.
std::string sinePreset(const std::string& name, const std::string& base, double pitch)
{
    // The chain runs from the oscillator through the envelope to the instrument output. The x and
    // y entries in params place the editor's controls.
    return json{
        {"name", name},
        {"modules",
         {{{"type", "instrument_audio_out"}, {"name", base + "_instrument_audio_out"}},
          {{"type", "adsr"},
           {"name", base + "_amp"},
           {"params", {{"attack", 0.01}, {"decay", 0.01}, {"sustain", 1.0}, {"release", 0.01}}}},
          {{"type", "oscillator"}, {"name", base + "_osc"}, {"params", {{"waveform", "sine"}, {"pitch", pitch}}}}}},
        {"connections",
         {{{"from", base + "_osc:out"}, {"to", base + "_amp:in"}},
          {{"from", base + "_amp:out"}, {"to", base + "_instrument_audio_out:in"}}}},
        {"params",
         {{base + "_osc",
           {{"waveform", {{"type", "select"}, {"options", {"sine", "square"}}, {"x", 360}, {"y", 40}}},
            {"pitch", {{"type", "knob"}, {"min", -24}, {"max", 24}, {"x", 380}, {"y", 130}}}}},
          {base + "_amp", {{"env", {{"type", "adsr"}, {"x", 20}, {"y", 20}}}}}}}}
        .dump();
}

// Builds a CircleUpdated payload that carries one circle with its index and reset set true,
// copying each note's active, value, velocity and durationStep.
json circleMessage(int track, int index, const Circle& circle)
{
    json subdivisions = json::array();
    for (const Subdivision& subdivision : circle.subdivisions) {
        json notes = json::array();
        for (const Note& note : subdivision.notes) {
            notes.push_back({{"active", note.active},
                             {"value", note.value},
                             {"velocity", note.velocity},
                             {"duration", note.durationStep}});
        }
        subdivisions.push_back({{"subdivision", subdivision.subdivision}, {"mod", "default"}, {"notes", notes}});
    }
    return {{"reset", true},
            {"track", track},
            {"circle_idx", index},
            {"deleted", false},
            {"deleted_circle_idx", -1},
            {"circles", {{{"mute", circle.mute}, {"solo", circle.solo}, {"subdivisions", subdivisions}}}}};
}

class InstrumentScreenEngineTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>(true, std::chrono::milliseconds(4));
    // Members are constructed in declaration order, so this override and the segments exist before
    // engine is constructed.
    BackendOverride backendOverride{backend};
    TestSupport::EngineSegments segments;
    AudioEngine engine;
    std::thread loop;
    std::unique_ptr<IPC::SharedMemory> fromEngine;
    std::unique_ptr<IPC::SharedMemory> toEngine;
    std::unique_ptr<EventDispatcher> gui;
    lv_display_t* display = nullptr;
    lv_indev_t* pointer = nullptr;
    std::vector<json> circleRequests;

    void SetUp() override
    {
        folder.write("presets/alpha.json", sinePreset("Alpha", "alpha", 0.0));
        folder.write("presets/beta.json", sinePreset("Beta", "beta", 7.0));
        // start runs on its own thread; TearDown calls stop first so that the join can complete.
        ASSERT_TRUE(engine.init());
        loop = std::thread([this] {
            engine.start();
        });

        // The GUI side opens both shared-memory segments under the name "gui" and reads the
        // engine's segment on a reader thread.
        fromEngine = std::make_unique<IPC::SharedMemory>(IPC::segmentNames().audioToGui, "gui");
        toEngine = std::make_unique<IPC::SharedMemory>(IPC::segmentNames().guiToAudio, "gui");
        gui = std::make_unique<EventDispatcher>(toEngine.get(), fromEngine.get());
        fromEngine->startReaderThread();
        // The screen finds its dispatcher through this global, which TearDown clears before the
        // toolkit is shut down.
        GUI::eventDispatcher = gui.get();

        lv_init();
        // With a manual tick, toolkit time advances only when the test advances it.
        lv_test_use_manual_tick();
        display = lv_display_create(800, 480);
        pointer = lv_test_pointer_create();
        ProjectData* data = ProjectData::getInstance();
        data->setProject(ProjectData::createDefaultProject());
        // Track 0 keeps its circle but stays silent, so only track 1 is heard.
        for (Pattern& pattern : data->getProject().patterns) {
            // Notes on track 0's first circle are turned off in every pattern, so only track 1 can
            // produce sound.
            for (Note& note : pattern.sequences[0].circles[0].subdivisions[0].notes) {
                note.active = false;
            }
        }
        // Subscribed before any screen exists, so the first circle request is already answered.
        subscribeCircleSelection();
    }

    void TearDown() override
    {
        engine.stop();
        if (loop.joinable()) {
            loop.join();
        }
        // The reader thread is stopped only after the engine thread has been joined.
        fromEngine->stopReaderThread();
        GUI::eventDispatcher = nullptr;
        lv_deinit();
    }

    // Stands in for the sequencer screen's circle selection, which answers
    // "GetCircleUpdate" first: the circles of the track named, from the project.
    void subscribeCircleSelection()
    {
        gui->subscribe(Events::GetCircleUpdate, [this](const json& data) {
            // Every request is kept so requested() can later check which preset asked for which
            // track.
            circleRequests.push_back(data);
            const int track = data.at("track").get<int>();
            ProjectData* project = ProjectData::getInstance();
            const Pattern* pattern = project->getCurrentPattern();
            // Requests for tracks outside the current pattern's sequences get no reply.
            if (pattern == nullptr || track < 0 || static_cast<std::size_t>(track) >= pattern->sequences.size()) {
                return;
            }
            const auto& circles = pattern->sequences[static_cast<std::size_t>(track)].circles;
            for (std::size_t index = 0; index < circles.size(); ++index) {
                gui->send({{"type", Events::CircleUpdated},
                           {"data", circleMessage(track, static_cast<int>(index), circles[index])}});
            }
        });
    }

    // Runs the GUI loop's message step until `done`, within a generous deadline:
    // what a busy slot kept back goes out first, as the loop sends it, then
    // the engine's messages are handled.
    template <typename Done> bool pumpUntil(Done done, std::chrono::seconds wait = std::chrono::seconds(20))
    {
        // Each round flushes the outbox, drains every waiting message and then tests done. It
        // returns false if done never holds before the deadline.
        return TestSupport::waitUntil(
            [&] {
                gui->flushOutbox();
                while (processNextMessageGuarded(*gui)) {
                }
                return done();
            },
            wait);
    }

    void click(const lv_obj_t* obj)
    {
        // Layout is brought up to date first so the coordinates are current; the click lands at
        // the object's center.
        lv_obj_update_layout(obj);
        lv_area_t area;
        lv_obj_get_coords(obj, &area);
        lv_test_pointer_click(pointer, (area.x1 + area.x2) / 2, (area.y1 + area.y2) / 2);
    }

    void chooseEntry(lv_obj_t* dropdown, int32_t index)
    {
        click(dropdown);
        // The list exists only after the dropdown has been opened by the click.
        lv_obj_t* list = lv_dropdown_get_list(dropdown);
        ASSERT_NE(list, nullptr);
        lv_area_t content;
        lv_obj_get_content_coords(list, &content);
        const int32_t line = lv_font_get_line_height(FontManager::getFont14());
        // Rows are assumed to be one 14-point line high, so index 1 lands 1.5 line heights below
        // the list's content top.
        lv_test_pointer_click(pointer, (content.x1 + content.x2) / 2, content.y1 + index * line + line / 2);
    }

    bool requested(const std::string& instr, int track) const
    {
        for (const json& request : circleRequests) {
            // The defaults "" and -2 keep requests that lack either field from matching.
            if (request.value("instr", "") == instr && request.value("track", -2) == track) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(InstrumentScreenEngineTest, TheSecondPresetSoundsOnItsOwnTrackAtItsPitch)
{
    InstrumentScreen screen;
    screen.init();
    lv_screen_load(screen.getScreen());
    ASSERT_TRUE(pumpUntil([this] {
        return requested("Alpha", 0);
    })) << "the first preset was not built on track 0";

    // Entry 1 is Beta, the second preset file.
    chooseEntry(screen.getSynthEditor()->getPresetDropdown()->getObject(), 1);
    // The track changes during the click itself, before any engine message is handled.
    ASSERT_EQ(ProjectData::getInstance()->getSelection().trackIndex, 1);
    ASSERT_TRUE(pumpUntil([this] {
        return requested("Beta", 1);
    })) << "the second preset was not built on track 1";

    click(screen.getTopBar()->getPlayButton()->getObject());
    ASSERT_TRUE(ProjectData::getInstance()->getProject().isPlaying);
    int sounding = 0;
    ASSERT_TRUE(pumpUntil([&] {
        // soundingFrequency updates sounding as it inspects the written blocks; the wait ends once
        // the count reaches 20.
        soundingFrequency(backend->writtenBlocks(), sounding);
        return sounding >= 20;
    })) << "no sound from track 1; GUI outbox holds messages: "
        << gui->hasPendingMessages();

    EXPECT_NEAR(soundingFrequency(backend->writtenBlocks(), sounding), kMiddleC * std::pow(2.0, 7.0 / 12.0), 8.0);
}

} // namespace
