/*
 * Drives the synth editor against a temporary working folder of generated presets, with a
 * shared-memory inbox standing in for the engine. The fixture writes preset files, builds the
 * component, clicks and drags its widgets as a user would, and pushes engine messages through the
 * dispatcher. Messages the GUI sends collect in the fixture's channel, which take() drains, so
 * each test checks exactly what went out since its last drain. Tests cover listing and choosing
 * presets per track, building widgets from parameter descriptors, sending edits and value bursts,
 * clamping stored numbers, an empty folder, restoring a saved project and deleting the editor.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <lv_test_hooks.h>
#include <lvgl.h>
#include <nlohmann/json.hpp>

#include "gui/LVGL/GuiEventDispatcher.hpp"
#include "gui/LVGL/v3/PresetLibrary.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/Component/ADSRComponent.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/Component/SynthEditComponent.hpp"
#include "gui/LVGL/v3/Widget/DropdownWidget.hpp"
#include "gui/LVGL/v3/Widget/PotentiometerWidget.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/ComponentFixture.hpp"
#include "support/LogRecorder.hpp"
#include "support/LoopbackDispatcher.hpp"
#include "support/TestSegments.hpp"

using namespace GUI::V3;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
namespace fs = std::filesystem;

namespace {

// A preset "<Name>" in "<name>.json": "<name>_amp" holds an envelope editor at
// (20, 20) and "<name>_osc" a waveform selector, a pitch knob and a fine knob.
json presetFile(const std::string& name)
{
    // The module prefix is the lower-cased first letter, so "A" gives "a_amp" and "a_osc". The
    // entry "odd" has a type for which the component builds no widget.
    const std::string base(1, static_cast<char>(std::tolower(name[0])));
    return {{"name", name},
            {"modules",
             {{{"name", base + "_amp"},
               {"params", {{"attack", 0.1}, {"decay", 0.2}, {"sustain", 0.5}, {"release", 0.3}}}},
              {{"name", base + "_osc"}, {"params", {{"waveform", "square"}, {"pitch", 2.0}}}}}},
            {"params",
             {{base + "_amp", {{"env", {{"type", "adsr"}, {"name", "Envelope"}, {"x", 20}, {"y", 20}}}}},
              {base + "_osc",
               {{"waveform",
                 {{"type", "select"}, {"name", "Wave"}, {"options", {"sine", "square"}}, {"x", 360}, {"y", 40}}},
                {"pitch", {{"type", "knob"}, {"name", "Pitch"}, {"min", -24}, {"max", 24}, {"x", 380}, {"y", 130}}},
                {"fine", {{"type", "knob"}, {"name", "Fine"}, {"min", -50}, {"max", 50}, {"x", 480}, {"y", 130}}},
                {"odd", {{"type", "Knob"}}}}}}}};
}

// The component test fixture, with a working folder whose "presets" holds the
// given presets, and an inbox through which the test plays the engine.
class SynthEditComponentTest : public TestSupport::ComponentFixture {
protected:
    fs::path previous = fs::current_path();
    // The process id keeps test runs that happen at the same time from sharing one folder.
    fs::path root = fs::temp_directory_path() / ("qv-synth-edit-" + std::to_string(::getpid()));
    // Declared first, so the segment is removed after the inbox closes it.
    std::unique_ptr<TestSupport::PrivateSegment> segment;
    std::unique_ptr<IPC::SharedMemory> inbox;

    // The inbox reads on its own thread, and the dispatcher over it becomes the global
    // GUI::eventDispatcher before any component exists. The folder is then recreated empty and
    // made current, because presets are read from the relative "presets" path.
    void SetUp() override
    {
        ComponentFixture::SetUp();
        segment = std::make_unique<TestSupport::PrivateSegment>("qvSynthEdit");
        inbox = std::make_unique<IPC::SharedMemory>(segment->name, "audio");
        inbox->startReaderThread();
        dispatcher = std::make_unique<EventDispatcher>(&channel, inbox.get());
        GUI::eventDispatcher = dispatcher.get();
        fs::remove_all(root);
        fs::create_directories(root / "presets");
        fs::current_path(root);
        // Clearing the log means loggedLinesWith sees only this test's lines.
        TestSupport::loggedLines().clear();
    }

    // The editor goes first, while the dispatcher and inbox still exist. The reader thread stops
    // before the segment is released, and the folder is left before it is removed.
    void TearDown() override
    {
        editor.reset();
        inbox->stopReaderThread();
        fs::current_path(previous);
        fs::remove_all(root);
        ComponentFixture::TearDown();
    }

    void writePresets(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            std::ofstream(root / "presets" / (std::string(name) + ".json")) << presetFile(name).dump();
        }
    }

    SynthEditComponent& start()
    {
        editor = std::make_unique<SynthEditComponent>();
        editor->init(screen);
        return *editor;
    }

    // The engine's message, handled as the GUI loop handles it.
    void deliver(const std::string& type, const json& data)
    {
        // Fails if the inbox refuses the message, then polls processNextMessage until one is
        // handled, so the handler has already run when this returns.
        ASSERT_TRUE(inbox->send(json{{"type", type}, {"data", data}}.dump()));
        ASSERT_TRUE(TestSupport::waitUntil([this] {
            return dispatcher->processNextMessage();
        }));
    }

    // Returns everything sent since the last call and leaves the channel empty.
    std::vector<json> take() { return std::exchange(channel.sent, {}); }

    // Opens the drop-down and clicks its entry `index`, as a user does.
    void choose(lv_obj_t* dropdown, uint32_t index)
    {
        click(dropdown);
        lv_obj_t* list = lv_dropdown_get_list(dropdown);
        ASSERT_NE(list, nullptr);
        lv_area_t content;
        lv_obj_get_content_coords(list, &content);
        // Rows are one line of getFont14 apart. With a 16-pixel line, entry 1 would be clicked 24
        // pixels below the top of the list's content.
        const int32_t line = lv_font_get_line_height(FontManager::getFont14());
        lv_test_pointer_click(pointer, (content.x1 + content.x2) / 2,
                              content.y1 + static_cast<int32_t>(index) * line + line / 2);
    }

    // A long press on the knob, then a drag `up` pixels upwards.
    void turn(PotentiometerWidget& knob, int up)
    {
        const lv_point_t centre = centreOf(knob.getObject());
        lv_test_pointer_press(pointer, centre.x, centre.y);
        lv_test_wait(450);
        lv_test_pointer_move(pointer, centre.x, centre.y - up);
        lv_test_pointer_release(pointer);
    }

    template <typename Widget> Widget& parameterWidget(std::size_t index)
    {
        // at() throws on a bad index, and a widget of another kind throws runtime_error, so no
        // test dereferences a failed cast.
        auto* widget = dynamic_cast<Widget*>(editor->getParameterWidgets().at(index));
        if (widget == nullptr) {
            throw std::runtime_error("another kind of widget");
        }
        return *widget;
    }

    std::string dropdownOptions(const DropdownWidget& dropdown)
    {
        return lv_dropdown_get_options(dropdown.getObject());
    }

    std::unique_ptr<SynthEditComponent> editor;
};

json loaded(const std::string& name)
{
    return {{"type", "InstrumentLoaded"}, {"data", {{"instr", name}}}};
}

json moduleUpdated(const std::string& module, const std::string& key, const json& value)
{
    return {{"type", "ModuleUpdated"}, {"data", {{"module", module}, {"parameter", key}, {"value", value}}}};
}

TEST_F(SynthEditComponentTest, AFreshStartListsThePresetsAndShowsTheFirstOnTrackZero)
{
    // The files are written out of order on purpose.
    writePresets({"B", "A"});
    SynthEditComponent& synth = start();

    // Options are sorted by name, whatever order the files were written in. The first is selected
    // and put on track 0, which sends a single InstrumentLoaded.
    EXPECT_EQ(dropdownOptions(*synth.getPresetDropdown()), "A\nB");
    EXPECT_EQ(lv_dropdown_get_selected(synth.getPresetDropdown()->getObject()), 0u);
    EXPECT_EQ(model().getInstrument(0)->preset.name, "A");
    EXPECT_THAT(take(), ElementsAre(loaded("A")));

    // The envelope editor, then the knobs and the selector in key order; the
    // descriptor of no kind shows nothing.
    ASSERT_EQ(synth.getEnvelopeEditors().size(), 1u);
    ASSERT_EQ(synth.getParameterWidgets().size(), 3u);
    ADSRComponent& envelope = *synth.getEnvelopeEditors()[0];
    EXPECT_EQ(lv_obj_get_x(envelope.getObject()), 20);
    EXPECT_EQ(lv_obj_get_y(envelope.getObject()), 20);
    // Envelope values in seconds show as hundredths: 0.1 becomes 10 and 0.3 becomes 30.
    EXPECT_EQ(envelope.getAttack(), 10);
    EXPECT_EQ(envelope.getDecay(), 20);
    EXPECT_EQ(envelope.getSustain(), 50);
    EXPECT_EQ(envelope.getRelease(), 30);
    // Widgets follow the module's sorted parameter keys (fine, odd, pitch, waveform) with odd
    // skipped, so fine is at index 0 and the selector at index 2.
    auto& fine = parameterWidget<PotentiometerWidget>(0);
    auto& pitch = parameterWidget<PotentiometerWidget>(1);
    auto& wave = parameterWidget<DropdownWidget>(2);
    EXPECT_STREQ(lv_label_get_text(fine.getCaption()), "Fine");
    EXPECT_EQ(pitch.getValue(), 2);
    EXPECT_EQ(lv_obj_get_x(pitch.getObject()), 380);
    EXPECT_EQ(lv_obj_get_y(pitch.getObject()), 130);
    EXPECT_EQ(dropdownOptions(wave), "sine\nsquare");
    // square is option 1 of sine and square.
    EXPECT_EQ(wave.getSelectedIndex(), 1);
    EXPECT_STREQ(lv_label_get_text(wave.getCaption()), "Wave");
    EXPECT_THAT(TestSupport::loggedLinesWith("Module: "), ElementsAre("INFO Module: a_amp", "INFO Module: a_osc"));
    EXPECT_THAT(TestSupport::loggedLinesWith("Parameter: "), ElementsAre("INFO Parameter: <unknown>"));
}

TEST_F(SynthEditComponentTest, ChoosingFromTheDropDownSwitchesToThePresetsOwnTrack)
{
    writePresets({"A", "B"});
    SynthEditComponent& synth = start();
    turn(parameterWidget<PotentiometerWidget>(1), 5); // pitch 2 -> 7 on track 0
    take();
    // Messages and log lines from the setup turn are dropped, so only the switch is checked.
    TestSupport::loggedLines().clear();

    // Choosing B puts it on track 1 and shows B's own pitch of 2 rather than the 7 edited on track
    // 0.
    choose(synth.getPresetDropdown()->getObject(), 1);
    EXPECT_EQ(model().getSelection().trackIndex, 1);
    EXPECT_EQ(model().getInstrument(1)->preset.name, "B");
    EXPECT_EQ(synth.getModel().getPresetTracks(), (std::map<std::string, int>{{"A", 0}, {"B", 1}}));
    EXPECT_EQ(parameterWidget<PotentiometerWidget>(1).getValue(), 2);
    EXPECT_THAT(take(), ElementsAre(loaded("B")));
    EXPECT_THAT(TestSupport::loggedLinesWith("preset"),
                ElementsAre("INFO Selected preset #1: B", "INFO Loading preset: B",
                            "INFO Updated project instrument with preset: B"));

    // Going back to A reselects track 0 with its edit of 7 kept, leaves B on track 1, and sends
    // nothing.
    choose(synth.getPresetDropdown()->getObject(), 0);
    EXPECT_EQ(model().getSelection().trackIndex, 0);
    EXPECT_EQ(parameterWidget<PotentiometerWidget>(1).getValue(), 7);
    EXPECT_EQ(model().getInstrument(1)->preset.name, "B");
    EXPECT_TRUE(take().empty());
}

TEST_F(SynthEditComponentTest, UserEditsAreStoredAndSentAndTheBurstSendsTheStoredValues)
{
    writePresets({"A"});
    SynthEditComponent& synth = start();
    take();

    // Pitch goes from 2 up by 3 pixels to 5, and picking option 0 sets the waveform to sine.
    turn(parameterWidget<PotentiometerWidget>(1), 3);
    choose(parameterWidget<DropdownWidget>(2).getObject(), 0);
    PotentiometerWidget& attackKnob = *synth.getEnvelopeEditors().at(0)->getKnob(0);
    turn(attackKnob, 140); // 10 -> 150

    const std::vector<json> edits = take();
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits.front(), moduleUpdated("a_osc", "pitch", 5));
    // An edit made on a knob is sent as an integer.
    EXPECT_TRUE(edits.front()["data"]["value"].is_number_integer());
    EXPECT_EQ(edits.back(),
              moduleUpdated("a_amp", "env", {{"attack", 1.5}, {"decay", 0.2}, {"sustain", 0.5}, {"release", 0.3}}));
    EXPECT_THAT(edits, ::testing::Contains(moduleUpdated("a_osc", "waveform", "sine")));

    // Module 0 is a_amp. In a_osc the parameters lie in sorted key order, so pitch is parameter 2
    // and waveform parameter 3, after fine and odd.
    const Preset& stored = model().getInstrument(0)->preset;
    EXPECT_EQ(std::get<PresetADSRParameter>(stored.modules[0].params[0]).attack, 1.5);
    EXPECT_EQ(std::get<PresetKnobParameter>(stored.modules[1].params[2]).value, 5.0);
    EXPECT_EQ(std::get<PresetSelectParameter>(stored.modules[1].params[3]).value, "sine");
    EXPECT_FALSE(
        TestSupport::loggedLinesWith("Potentiometer value changed for parameter pitch in module a_osc: 5").empty());

    // The burst resends every stored value of the track in module and key order. It includes fine,
    // which was never edited, and sends the envelope as one object in seconds.
    deliver("GetCircleUpdate", {{"instr", "A"}, {"track", 0}});
    EXPECT_THAT(take(),
                ElementsAre(moduleUpdated("a_amp", "env",
                                          {{"attack", 1.5}, {"decay", 0.2}, {"sustain", 0.5}, {"release", 0.3}}),
                            moduleUpdated("a_osc", "fine", 0.0), moduleUpdated("a_osc", "pitch", 5.0),
                            moduleUpdated("a_osc", "waveform", "sine")));
}

TEST_F(SynthEditComponentTest, ASelectorWhoseStoredValueIsNoOptionShowsTheFirst)
{
    writePresets({"A"});
    PresetLibrary::getInstance()->loadFromDirectory("presets");
    Project project = ProjectData::createDefaultProject();
    project.instruments[0].preset = *PresetLibrary::getInstance()->findByName("A");
    // triangle is neither sine nor square.
    std::get<PresetSelectParameter>(project.instruments[0].preset.modules[1].params[3]).value = "triangle";
    resetProject(project);

    start();

    // The selector falls back to option 0, while the stored value stays triangle.
    EXPECT_EQ(parameterWidget<DropdownWidget>(2).getSelectedIndex(), 0);
    EXPECT_EQ(std::get<PresetSelectParameter>(model().getInstrument(0)->preset.modules[1].params[3]).value, "triangle");
}

TEST_F(SynthEditComponentTest, StoredNumbersReachTheWidgetsRoundedAndWithinRange)
{
    writePresets({"A"});
    PresetLibrary::getInstance()->loadFromDirectory("presets");
    Project project = ProjectData::createDefaultProject();
    project.instruments[0].preset = *PresetLibrary::getInstance()->findByName("A");
    auto& envelope = std::get<PresetADSRParameter>(project.instruments[0].preset.modules[0].params[0]);
    envelope.attack = 0.29; // 28.999... hundredths
    envelope.decay = 0.57;
    envelope.sustain = 1e300;
    envelope.release = -1e300;
    std::get<PresetKnobParameter>(project.instruments[0].preset.modules[1].params[2]).value = 1e12;
    resetProject(project);

    SynthEditComponent& synth = start();

    const ADSRComponent& editor = *synth.getEnvelopeEditors().at(0);
    // 0.29 rounds to 29 instead of being cut to 28. The huge sustain clamps to kMaxSustain, the
    // huge negative release to 0, and a pitch of 1e12 to the knob maximum 24.
    EXPECT_EQ(editor.getAttack(), 29);
    EXPECT_EQ(editor.getDecay(), 57);
    EXPECT_EQ(editor.getSustain(), ADSRComponent::kMaxSustain);
    EXPECT_EQ(editor.getRelease(), 0);
    EXPECT_EQ(parameterWidget<PotentiometerWidget>(1).getValue(), 24);
    EXPECT_TRUE(take().size() == 1u) << "building sends only the announcement";
}

TEST_F(SynthEditComponentTest, AnEmptyPresetFolderSendsNothingAndOffersNothing)
{
    SynthEditComponent& synth = start();

    EXPECT_EQ(lv_dropdown_get_option_count(synth.getPresetDropdown()->getObject()), 0u);
    EXPECT_TRUE(synth.getParameterWidgets().empty());
    EXPECT_TRUE(synth.getEnvelopeEditors().empty());
    // Opening and closing the empty drop-down, and both engine requests, must send nothing and
    // leave track 0's preset at its default.
    click(synth.getPresetDropdown()->getObject());
    click(synth.getPresetDropdown()->getObject());
    deliver("InstrumentPath", {{"instr", "A"}});
    deliver("GetCircleUpdate", {{"track", 0}});
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(model().getInstrument(0)->preset, Preset{});
}

TEST_F(SynthEditComponentTest, ASavedProjectComesBackWithEachTracksPresetAndEdits)
{
    for (const char* file : {"bass.json", "lead.json", "pad.json"}) {
        // These preset files are copied from the "presets" folder of the working directory the
        // tests started in.
        fs::copy_file(previous / "presets" / file, root / "presets" / file);
    }
    PresetLibrary& library = *PresetLibrary::getInstance();
    library.loadFromDirectory("presets");
    Project saved = ProjectData::createDefaultProject();
    saved.instruments[0].preset = *library.findByName("Warm Pad");
    saved.instruments[1].preset = *library.findByName("Deep Bass");
    std::get<PresetKnobParameter>(saved.instruments[0].preset.modules[1].params[0]).value = 5.0;
    std::get<PresetADSRParameter>(saved.instruments[1].preset.modules[0].params[0]).attack = 0.25;
    for (Pattern& pattern : saved.patterns) {
        pattern.sequences.push_back(ProjectData::createDefaultSequence());
    }
    resetProject(saved);
    // The project is saved in the temporary folder, reset and loaded back, so the component sees
    // only what the file restored.
    model().save("project_save.json");
    resetProject(ProjectData::createDefaultProject());
    ASSERT_TRUE(model().load("project_save.json"));

    SynthEditComponent& synth = start();

    EXPECT_EQ(synth.getModel().getCurrentPreset()->name, "Warm Pad");
    // Warm Pad, on track 0, is entry 2 of the sorted names.
    EXPECT_EQ(lv_dropdown_get_selected(synth.getPresetDropdown()->getObject()), 2u);
    EXPECT_EQ(parameterWidget<PotentiometerWidget>(0).getValue(), 5);
    // One InstrumentLoaded is sent for each restored track, in track order.
    EXPECT_THAT(take(), ElementsAre(loaded("Warm Pad"), loaded("Deep Bass")));

    const auto path = [](const char* instr, const char* file, int track) {
        return json{{"type", "instr_path"},
                    {"data", {{"instr", instr}, {"path", std::string("presets/") + file}, {"track", track}}}};
    };
    // Each InstrumentPath request is answered with the preset's file path and the track that holds
    // it.
    deliver("InstrumentPath", {{"instr", "Warm Pad"}});
    deliver("InstrumentPath", {{"instr", "Deep Bass"}});
    EXPECT_THAT(take(), ElementsAre(path("Warm Pad", "pad.json", 0), path("Deep Bass", "bass.json", 1)));

    deliver("GetCircleUpdate", {{"instr", "Warm Pad"}, {"track", 0}});
    const std::vector<json> pad = take();
    deliver("GetCircleUpdate", {{"instr", "Deep Bass"}, {"track", 1}});
    const std::vector<json> bass = take();
    EXPECT_THAT(pad, ::testing::Contains(moduleUpdated("pad_osc", "pitch", 5.0)));
    ASSERT_FALSE(bass.empty());
    EXPECT_EQ(bass.front()["data"]["module"], "bass_amp");
    EXPECT_EQ(bass.front()["data"]["value"]["attack"], 0.25);
    // Track 1's burst begins with the restored attack of 0.25 and carries only bass modules, none
    // of track 0's.
    for (const json& message : bass) {
        EXPECT_EQ(message["data"]["module"].get<std::string>().rfind("bass_", 0), 0u) << message;
    }
}

TEST_F(SynthEditComponentTest, DeletingTheEditorLeavesNoObjectAndNoHandler)
{
    writePresets({"A", "B"});
    const std::size_t before = lv_test_live_object_count();
    start();
    choose(editor->getPresetDropdown()->getObject(), 1);
    // take() drops the messages from the switch, so the check below sees only what arrives after
    // deletion.
    editor.reset();
    take();

    EXPECT_EQ(lv_test_live_object_count(), before);
    // These requests were answered before deletion. They must now send nothing, which shows the
    // editor's handlers are gone.
    deliver("GetCircleUpdate", {{"track", 0}});
    deliver("InstrumentPath", {{"instr", "A"}});
    EXPECT_TRUE(take().empty());
}

} // namespace
