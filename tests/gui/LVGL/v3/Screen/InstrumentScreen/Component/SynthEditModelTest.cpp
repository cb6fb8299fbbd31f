/*
 * Tests SynthEditModel against a real PresetLibrary, loaded from a scratch presets folder, and a
 * ProjectData, with an EventDispatcher that sends into a RecordingChannel so each test can read
 * the JSON messages produced. Each test builds a model and calls restore, and sometimes
 * announceTracks, before it chooses presets, edits parameters or answers instr_path and
 * GetCircleUpdate requests. It then checks the project's instrument records, the preset-to-track
 * map, the selection and the messages sent. take() empties the recorded messages, so each check
 * sees only what followed the previous call.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "gui/LVGL/v3/PresetLibrary.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/Component/SynthEditModel.hpp"
#include "support/RecordingChannel.hpp"
#include "support/SubjectLog.hpp"

using namespace GUI::V3;
using nlohmann::json;
using ::testing::ElementsAreArray;
namespace fs = std::filesystem;

namespace {

// A preset "<Name>" in "<name>.json" whose modules are "<name>_amp" (an
// envelope) and "<name>_osc" (a waveform selector, a pitch knob and a fine knob).
json presetFile(const std::string& name)
{
    // Only the first letter, lowercased, becomes the module prefix: "A" gives "a_amp" and "a_osc",
    // "C" gives "c_amp" and "c_osc".
    const std::string base = std::string(1, static_cast<char>(std::tolower(name[0])));
    // nlohmann::json keeps object keys sorted, so the oscillator's descriptors come out as fine,
    // pitch, waveform. That is why later tests reach pitch as params[1] and waveform as params[2],
    // and why circle replies list fine before pitch before waveform. The amp module's four values
    // are described by one "env" adsr descriptor.
    return {{"name", name},
            {"modules",
             {{{"name", base + "_amp"},
               {"params", {{"attack", 0.1}, {"decay", 0.2}, {"sustain", 0.5}, {"release", 0.3}}}},
              {{"name", base + "_osc"}, {"params", {{"waveform", "square"}, {"pitch", 2.0}, {"fine", 0.0}}}}}},
            {"params",
             {{base + "_amp", {{"env", {{"type", "adsr"}, {"name", "Envelope"}}}}},
              {base + "_osc",
               {{"waveform", {{"type", "select"}, {"options", {"sine", "square"}}}},
                {"pitch", {{"type", "knob"}, {"min", -24}, {"max", 24}}},
                {"fine", {{"type", "knob"}, {"min", -50}, {"max", 50}}}}}}}};
}

// A working folder whose "presets" folder holds presets A, B, C and D, made
// the working directory, with a fresh project and a recording dispatcher.
class SynthEditModelTest : public ::testing::Test {
protected:
    // Saved so TearDown can return to the directory the test process started in.
    fs::path previous = fs::current_path();
    // The process id keeps concurrently running test binaries from sharing one scratch folder.
    fs::path root = fs::temp_directory_path() / ("qv-synth-model-" + std::to_string(::getpid()));
    TestSupport::RecordingChannel channel;
    // Everything sent goes into channel.sent, which take() drains.
    EventDispatcher dispatcher{&channel, nullptr};
    ProjectData data;
    // The library is one shared instance across tests, so SetUp reloads it from each fresh folder.
    PresetLibrary& library = *PresetLibrary::getInstance();

    void SetUp() override
    {
        // Clears anything left by an earlier run with the same process id before the presets are
        // written.
        fs::remove_all(root);
        fs::create_directories(root / "presets");
        for (const char* name : {"A", "B", "C", "D"}) {
            // Each file is named after its preset, so A lives in "A.json"; the instr_path answers
            // expect "presets/A.json".
            std::ofstream(root / "presets" / (std::string(name) + ".json")) << presetFile(name).dump();
        }
        // The working directory must be the scratch folder before the presets directory is looked
        // up on the next line.
        fs::current_path(root);
        library.loadFromDirectory(PresetLibrary::findPresetsDirectory());
        // A default project's records hold empty presets, which recordNames reports as "".
        data.setProject(ProjectData::createDefaultProject());
    }

    void TearDown() override
    {
        fs::current_path(previous);
        fs::remove_all(root);
    }

    // The names of the presets on the first tracks.
    std::vector<std::string> recordNames(std::size_t tracks = 4)
    {
        std::vector<std::string> names;
        for (std::size_t track = 0; track < tracks; ++track) {
            // A track with no record at all shows as "(none)"; a record whose preset is empty
            // shows as "".
            const ProjectInstrument* record = data.getInstrument(static_cast<int>(track));
            names.push_back(record != nullptr ? record->preset.name : "(none)");
        }
        return names;
    }

    // The messages sent since the last call.
    std::vector<json> take() { return std::exchange(channel.sent, {}); }

    // Returns a reference into the project's stored copy, so tests read the value the record
    // actually keeps. It throws rather than returning a default when no knob matches, so a missing
    // parameter fails the test.
    PresetKnobParameter& knob(int track, const std::string& module, const std::string& key)
    {
        for (PresetModule& candidate : data.getInstrument(track)->preset.modules) {
            for (PresetParameter& parameter : candidate.params) {
                // get_if yields nullptr for select and ADSR parameters, so only knobs can match.
                auto* descriptor = std::get_if<PresetKnobParameter>(&parameter);
                if (candidate.name == module && descriptor != nullptr && descriptor->key == key) {
                    return *descriptor;
                }
            }
        }
        throw std::runtime_error("no knob " + module + "." + key);
    }
};

json loaded(const std::string& name)
{
    return {{"type", "InstrumentLoaded"}, {"data", {{"instr", name}}}};
}

json moduleUpdated(const std::string& module, const std::string& key, const json& value)
{
    return {{"type", "ModuleUpdated"}, {"data", {{"module", module}, {"parameter", key}, {"value", value}}}};
}

// restore alone picks the first preset and its track; the InstrumentLoaded message is only
// expected once announceTracks has also run.
TEST_F(SynthEditModelTest, AFreshStartGivesTheFirstPresetTheCurrentTrackAndAnnouncesIt)
{
    SynthEditModel model(data, library, &dispatcher);
    model.restore();
    model.announceTracks();

    ASSERT_NE(model.getCurrentPreset(), nullptr);
    EXPECT_EQ(model.getCurrentPreset()->name, "A");
    EXPECT_EQ(model.getCurrentPresetIndex(), 0);
    EXPECT_EQ(model.getPresetTracks(), (std::map<std::string, int>{{"A", 0}}));
    EXPECT_THAT(recordNames(), ElementsAreArray({"A", "", "", ""}));
    EXPECT_EQ(*model.getShownPreset(), *library.findByName("A"));
    EXPECT_THAT(take(), ElementsAreArray({loaded("A")}));
}

// records, presetTracks and track are the expected state after all choices; notified holds the
// selection notifications logged during the last choice only, and sent holds the messages from
// every choice.
struct ChoiceCase {
    const char* name;
    std::vector<const char*> choices;
    std::vector<std::string> records;
    std::map<std::string, int> presetTracks;
    int track;
    std::vector<std::string> notified; // by the last choice
    std::vector<json> sent; // by all the choices
};

TEST_F(SynthEditModelTest, ChoicesGiveEachPresetItsOwnTrack)
{
    const std::vector<std::string> lastChoiceFromANote = {"subdivision", "note", "circle", "track"};
    // In "A, C, B, D, C", C takes track 1, B takes track 2 and D takes track 3. Choosing C again
    // returns to track 1 without a second InstrumentLoaded, so three messages are expected.
    const ChoiceCase cases[] = {
        {"A again", {"A"}, {"A", "", "", ""}, {{"A", 0}}, 0, lastChoiceFromANote, {}},
        {"A, B", {"B"}, {"A", "B", "", ""}, {{"A", 0}, {"B", 1}}, 1, lastChoiceFromANote, {loaded("B")}},
        {"A, B, A", {"B", "A"}, {"A", "B", "", ""}, {{"A", 0}, {"B", 1}}, 0, lastChoiceFromANote, {loaded("B")}},
        {"A, B, A, C",
         {"B", "A", "C"},
         {"A", "B", "C", ""},
         {{"A", 0}, {"B", 1}, {"C", 2}},
         2,
         lastChoiceFromANote,
         {loaded("B"), loaded("C")}},
        {"A, C, B, D, C",
         {"C", "B", "D", "C"},
         {"A", "C", "B", "D"},
         {{"A", 0}, {"B", 2}, {"C", 1}, {"D", 3}},
         1,
         lastChoiceFromANote,
         {loaded("C"), loaded("B"), loaded("D")}},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh project and model, so tracks taken in an earlier case
        // cannot leak in.
        data.setProject(ProjectData::createDefaultProject());
        data.setCurrentTrack(0);
        SynthEditModel model(data, library, &dispatcher);
        model.restore();
        // This edit is checked after all the choices to show that moving between tracks leaves
        // track 0's stored values alone.
        model.changeKnob("a_osc", "pitch", 5); // an edit of track 0 that must survive
        // Drops the messages from restore and the edit, so the comparison sees only those caused
        // by the choices.
        take();

        for (std::size_t i = 0; i < c.choices.size(); ++i) {
            // A circle and a note are selected before each choice, so the checks can show a choice
            // resets the circle to 0 and clears the note selection.
            data.selectCircle(2);
            data.selectNote(0, 1);
            TestSupport::SubjectLog log(data.getSelection());
            const std::string name = c.choices[i];
            // The library index is the letter's offset: "C" - 'A' gives 2.
            ASSERT_TRUE(model.choosePreset(static_cast<std::uint16_t>(name[0] - 'A'), name));
            if (i + 1 == c.choices.size()) {
                EXPECT_THAT(log.names, ElementsAreArray(c.notified));
            }
        }

        EXPECT_THAT(recordNames(), ElementsAreArray(c.records));
        EXPECT_EQ(model.getPresetTracks(), c.presetTracks);
        const SelectionState& selection = data.getSelection();
        EXPECT_EQ(selection.trackIndex, c.track);
        EXPECT_EQ(selection.circleIndex, 0);
        EXPECT_FALSE(data.hasNoteSelection());
        EXPECT_EQ(model.getCurrentPreset()->name, c.choices.back());
        // Pointer equality shows the model displays the track record's own copy rather than the
        // library's preset.
        EXPECT_EQ(model.getShownPreset(), &data.getInstrument(c.track)->preset);
        EXPECT_EQ(knob(0, "a_osc", "pitch").value, 5.0);
        EXPECT_THAT(take(), ElementsAreArray(c.sent));
        // Whatever track is selected must have a sequence in every pattern, not only the current
        // one.
        for (const Pattern& pattern : data.getProject().patterns) {
            EXPECT_GE(pattern.sequences.size(), static_cast<std::size_t>(c.track) + 1);
        }
    }
}

TEST_F(SynthEditModelTest, ANewTrackHasItsDefaultSequenceInEveryPattern)
{
    // Muting track 0's first circle lets the test show that adding a track leaves existing
    // sequences untouched.
    data.getProject().patterns[0].sequences[0].circles[0].mute = true;
    SynthEditModel model(data, library, &dispatcher);
    model.restore();
    ASSERT_TRUE(model.choosePreset(1, "B"));

    // Pattern 1 is not the current one, so it shows the new track's sequence was added to every
    // pattern.
    data.setCurrentPattern(1);
    ASSERT_NE(data.getCurrentSequence(), nullptr);
    EXPECT_EQ(*data.getCurrentSequence(), ProjectData::createDefaultSequence());
    EXPECT_TRUE(data.getProject().patterns[0].sequences[0].circles[0].mute);
    for (const Pattern& pattern : data.getProject().patterns) {
        // Two sequences per pattern: track 0 and the new track 1.
        EXPECT_EQ(pattern.sequences.size(), 2u);
    }
}

TEST_F(SynthEditModelTest, ChoicesOutsideTheLibraryChangeNothing)
{
    SynthEditModel model(data, library, &dispatcher);
    model.restore();
    take();
    // A full copy, so the check covers the whole project rather than selected fields.
    const Project before = data.getProject();

    EXPECT_FALSE(model.choosePreset(0, "Missing"));
    // Index 4 is past the four presets A to D, and the choice is refused even though "B" is a
    // known name.
    EXPECT_FALSE(model.choosePreset(4, "B"));

    EXPECT_EQ(data.getProject(), before);
    EXPECT_EQ(model.getCurrentPreset()->name, "A");
    EXPECT_EQ(data.getSelection().trackIndex, 0);
    EXPECT_TRUE(take().empty());
}

TEST_F(SynthEditModelTest, AFirstChoiceNeverTakesATrackWhoseRecordHoldsAPreset)
{
    // Track 1 holds a preset the library lacks, so the first free record is track 2.
    data.getInstrument(1)->preset = Preset{.fileName = "gone.json", .name = "Gone", .modules = {}};
    SynthEditModel model(data, library, &dispatcher);
    model.restore();

    ASSERT_TRUE(model.choosePreset(1, "B"));

    EXPECT_THAT(recordNames(), ElementsAreArray({"A", "Gone", "B", ""}));
    EXPECT_EQ(data.getSelection().trackIndex, 2);
}

TEST_F(SynthEditModelTest, AnswersTheInstrumentPathOfThePresetAskedAbout)
{
    SynthEditModel model(data, library, &dispatcher);
    model.restore();
    model.choosePreset(1, "B");
    model.choosePreset(0, "A");
    take();

    // The expected path is "presets/" followed by the preset's file name, plus the preset's track.
    const auto path = [](const std::string& instr, const std::string& file, int track) {
        return json{{"type", "instr_path"},
                    {"data", {{"instr", instr}, {"path", "presets/" + file}, {"track", track}}}};
    };
    const struct {
        json data;
        json answer;
    } cases[] = {
        {{{"instr", "B"}}, path("B", "B.json", 1)}, {{{"instr", "A"}}, path("A", "A.json", 0)},
        {{{"instr", "C"}}, path("A", "A.json", 0)}, // no track: the current preset's
        {{{"instr", 5}}, path("A", "A.json", 0)},   {json::object(), path("A", "A.json", 0)},
        {json(), path("A", "A.json", 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.dump());
        model.onInstrumentPath(c.data);
        EXPECT_THAT(take(), ElementsAreArray({c.answer}));
    }
}

TEST_F(SynthEditModelTest, AnswersGetCircleUpdateWithTheStoredValuesOfTheTrackNamed)
{
    SynthEditModel model(data, library, &dispatcher);
    model.restore();
    model.choosePreset(1, "B");
    model.changeKnob("b_osc", "pitch", 7);
    // Each envelope argument comes back as a hundredth: 150 gives attack 1.5, and 20, 50 and 30
    // give the unchanged 0.2, 0.5 and 0.3.
    model.changeEnvelope("b_amp", "env", 150, 20, 50, 30);
    model.choosePreset(0, "A");
    // An empty preset on track 2 gives a record that exists but holds nothing to send.
    data.getInstrument(2)->preset = Preset{};
    take();

    const auto valuesOf = [](const std::string& base, const json& envelope, double pitch) {
        // Replies list the amp module first, then the oscillator's parameters in sorted key order.
        return std::vector<json>{moduleUpdated(base + "_amp", "env", envelope),
                                 moduleUpdated(base + "_osc", "fine", 0.0),
                                 moduleUpdated(base + "_osc", "pitch", pitch),
                                 moduleUpdated(base + "_osc", "waveform", "square")};
    };
    const json ownEnvelope = {{"attack", 0.1}, {"decay", 0.2}, {"sustain", 0.5}, {"release", 0.3}};
    const json editedEnvelope = {{"attack", 1.5}, {"decay", 0.2}, {"sustain", 0.5}, {"release", 0.3}};
    const std::vector<json> trackA = valuesOf("a", ownEnvelope, 2.0);
    const std::vector<json> trackB = valuesOf("b", editedEnvelope, 7.0);
    const struct {
        const char* name;
        json data;
        std::vector<json> sent;
    } cases[] = {
        {"the current track", {{"track", 0}}, trackA},
        {"another track with a record", {{"track", 1}}, trackB},
        {"-1", {{"track", -1}}, {}},
        {"beyond the records", {{"track", 8}}, {}},
        {"a record without a preset", {{"track", 2}}, {}},
        {"a string", {{"track", "x"}}, trackA},
        {"null", {{"track", nullptr}}, trackA},
        {"true", {{"track", true}}, trackA},
        {"1.9", {{"track", 1.9}}, trackB},
        {"3e9", {{"track", 3e9}}, {}},
        {"an array", {{"track", {1}}}, trackA},
        {"missing", {{"instr", "B"}}, trackA},
        {"no object", json::array(), trackA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW(model.onGetCircleUpdate(c.data));
        EXPECT_THAT(take(), ElementsAreArray(c.sent));
    }
}

TEST_F(SynthEditModelTest, EditsAreStoredInTheCurrentRecordAndSentWithTheirOwnJsonTypes)
{
    SynthEditModel model(data, library, &dispatcher);
    model.restore();
    take();

    model.changeKnob("a_osc", "pitch", -3);
    model.changeSelect("a_osc", "waveform", "sine");
    model.changeEnvelope("a_amp", "env", 150, 20, 50, 30);
    // An unknown key is still sent, but nothing in the record stores it.
    model.changeKnob("a_osc", "missing", 4);

    const std::vector<json> sent = take();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], moduleUpdated("a_osc", "pitch", -3));
    // The knob's integer argument is sent as a JSON integer.
    EXPECT_TRUE(sent[0]["data"]["value"].is_number_integer());
    EXPECT_EQ(sent[1], moduleUpdated("a_osc", "waveform", "sine"));
    EXPECT_EQ(sent[2],
              moduleUpdated("a_amp", "env", {{"attack", 1.5}, {"decay", 0.2}, {"sustain", 0.5}, {"release", 0.3}}));
    EXPECT_EQ(sent[3], moduleUpdated("a_osc", "missing", 4)); // sent though nothing stores it

    const Preset& stored = data.getInstrument(0)->preset;
    EXPECT_EQ(knob(0, "a_osc", "pitch").value, -3.0);
    // modules[1] is a_osc, and waveform is params[2] because the descriptor keys are sorted.
    EXPECT_EQ(std::get<PresetSelectParameter>(stored.modules[1].params[2]).value, "sine");
    const auto& envelope = std::get<PresetADSRParameter>(stored.modules[0].params[0]);
    EXPECT_EQ(envelope.attack, 1.5);
    EXPECT_EQ(envelope.release, 0.3);

    // The reply reads the stored double, so pitch comes back as -3.0 and as a float.
    model.onGetCircleUpdate({{"track", 0}});
    const std::vector<json> burst = take();
    ASSERT_EQ(burst.size(), 4u);
    EXPECT_EQ(burst[2], moduleUpdated("a_osc", "pitch", -3.0));
    EXPECT_TRUE(burst[2]["data"]["value"].is_number_float());
}

TEST_F(SynthEditModelTest, AStartKeepsEveryStoredCopyWhosePresetFileIsGone)
{
    // "Old" is no longer in the folder; its modules share names with A's.
    PresetKnobParameter oldPitch;
    oldPitch.key = "pitch";
    oldPitch.value = 7.0;
    PresetSelectParameter oldWaveform;
    oldWaveform.key = "waveform";
    oldWaveform.options = {"sine", "triangle"};
    oldWaveform.value = "triangle";
    // Old's single module is named a_osc like A's. Comparing the whole copy with old afterwards
    // shows that restore neither rewrites it from A nor drops it.
    const Preset old{.fileName = "old.json",
                     .name = "Old",
                     .modules = {PresetModule{.name = "a_osc", .params = {oldPitch, oldWaveform}}}};
    struct Case {
        const char* name;
        int oldTrack;
        std::vector<std::string> records;
        std::map<std::string, int> presetTracks;
        std::vector<json> announced;
    };
    // When Old sits on the current track 0, A gets no track and nothing is announced; on track 1,
    // A takes track 0 and is announced.
    const Case cases[] = {
        {"on the current track", 0, {"Old", "", "", ""}, {}, {}},
        {"on another track", 1, {"A", "Old", "", ""}, {{"A", 0}}, {loaded("A")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data.setProject(ProjectData::createDefaultProject());
        data.setCurrentTrack(0);
        data.getInstrument(c.oldTrack)->preset = old;
        take();
        SynthEditModel model(data, library, &dispatcher);
        ::testing::internal::CaptureStderr();
        model.restore();
        // One line names the file that is gone and the track it leaves silent.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "\033[33mPreset file not found: presets/old.json (track " + std::to_string(c.oldTrack)
                      + " stays silent)\033[0m\n");
        model.announceTracks();

        EXPECT_EQ(data.getInstrument(c.oldTrack)->preset, old);
        EXPECT_THAT(recordNames(), ElementsAreArray(c.records));
        EXPECT_EQ(model.getPresetTracks(), c.presetTracks);
        EXPECT_THAT(take(), ElementsAreArray(c.announced));
        // Track 0's record is shown even when it holds the copy whose file is gone.
        EXPECT_EQ(model.getShownPreset(), &data.getInstrument(0)->preset);

        // A preset chosen later takes a free track and leaves the copy alone.
        ASSERT_TRUE(model.choosePreset(2, "C"));
        // Choosing C must take a free record and leave the stored copy as it was.
        EXPECT_EQ(data.getInstrument(c.oldTrack)->preset, old);
    }
}

TEST_F(SynthEditModelTest, AStartOnARestoredProjectGivesEveryStoredPresetItsTrack)
{
    Project project = ProjectData::createDefaultProject();
    project.instruments[0].preset = *library.findByName("C");
    project.instruments[1].preset = *library.findByName("B");
    // C is stored on both track 0 and track 3; the map gives C track 0.
    project.instruments[3].preset = *library.findByName("C"); // the lowest track keeps the name
    // With the file name changed, the record can only be matched to the library's C by its name.
    project.instruments[0].preset.fileName = "renamed.json"; // found by name then
    // modules[1].params[1] is c_osc's pitch. The -7 set here must survive restore rather than be
    // replaced by the library's 2.0.
    std::get<PresetKnobParameter>(project.instruments[0].preset.modules[1].params[1]).value = -7.0;
    data.setProject(project);
    data.addTrackToEveryPattern(3);

    SynthEditModel model(data, library, &dispatcher);
    model.restore();
    model.announceTracks();

    EXPECT_EQ(model.getCurrentPreset()->name, "C");
    // 2 is C's position among the library's presets A, B, C, D.
    EXPECT_EQ(model.getCurrentPresetIndex(), 2);
    EXPECT_EQ(model.getPresetTracks(), (std::map<std::string, int>{{"B", 1}, {"C", 0}}));
    EXPECT_EQ(knob(0, "c_osc", "pitch").value, -7.0);
    // C is announced once for track 0 and B once for track 1; the copy of C on track 3 is not
    // announced again.
    EXPECT_THAT(take(), ElementsAreArray({loaded("C"), loaded("B")}));

    ASSERT_TRUE(model.choosePreset(1, "B"));
    EXPECT_EQ(data.getSelection().trackIndex, 1);
    // Choosing a preset that already has a track selects that track and sends nothing.
    EXPECT_TRUE(take().empty());
    ASSERT_TRUE(model.choosePreset(0, "A"));
    // Track 2 is the first record without a preset, since track 3 holds C.
    EXPECT_EQ(data.getSelection().trackIndex, 2);
}

TEST_F(SynthEditModelTest, AStartWhoseFirstPresetHasAnotherTrackLeavesTheCurrentTrackAsItIs)
{
    data.getInstrument(2)->preset = *library.findByName("A");
    SynthEditModel model(data, library, &dispatcher);
    model.restore();
    model.announceTracks();

    EXPECT_EQ(model.getCurrentPreset()->name, "A");
    EXPECT_EQ(model.getPresetTracks(), (std::map<std::string, int>{{"A", 2}}));
    // Because A already has track 2, the current track 0 keeps its empty record.
    EXPECT_EQ(data.getInstrument(0)->preset, Preset{});
    EXPECT_THAT(take(), ElementsAreArray({loaded("A")}));
}

TEST_F(SynthEditModelTest, AnEmptyLibrarySendsNothingAndRefusesEveryChoice)
{
    fs::remove_all(root / "presets");
    fs::create_directories(root / "presets");
    // Reloading from an empty folder leaves the shared library with no presets.
    library.loadFromDirectory(PresetLibrary::findPresetsDirectory());
    SynthEditModel model(data, library, &dispatcher);
    model.restore();
    model.announceTracks();

    EXPECT_EQ(model.getCurrentPreset(), nullptr);
    EXPECT_TRUE(model.getPresetTracks().empty());
    EXPECT_FALSE(model.choosePreset(0, "A"));
    model.onInstrumentPath({{"instr", "A"}});
    model.onGetCircleUpdate({{"track", 0}});
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(data.getInstrument(0)->preset, Preset{});
}

} // namespace
