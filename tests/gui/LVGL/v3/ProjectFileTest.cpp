/*
 * Exercises saving and loading of the V3 project model end to end, through ProjectData (which
 * holds a Project and loads or saves it by path) and the lower ProjectFile::save, load and toJson.
 * Each test runs in a fresh working directory whose presets folder holds one preset, so relative
 * project and preset paths resolve there. The cases cover round trips of every field and how a
 * stored preset is matched against the presets folder. They also check which malformed files load
 * leniently and which are refused without touching memory or disk. Finally they cover how a save
 * writes a temporary file beside the target, keeps an unloadable file aside as .bak, .bak.2 and
 * onward, and copes with failed renames, links, FIFOs, a full disk and being killed midway.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/LVGL/v3/PresetLibrary.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/ProjectFile.hpp"
#include "support/FifoDeadline.hpp"
#include "support/SaveWatch.hpp"

using namespace GUI::V3;
using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

namespace {

// Relative name of the project, resolved in the fixture's working directory; the tests derive the
// ".tmp", ".tmp-", ".bak" and ".bak.2" names they check from it.
const char* const kProjectFile = "project_save.json";

// Written to presets/lead.json by every SetUp. "modules" carries the parameter values and "params"
// the screen descriptors keyed by module, then by parameter key. The folder test later raises the
// pitch range, renames its caption, adds a knob and drops "saw" from the options, then checks
// which side wins for each.
const char* const kLeadPreset = R"({
    "name": "Lead",
    "modules": [
        {"type": "adsr", "name": "amp", "params": {"attack": 0.1, "decay": 0.2, "sustain": 0.5, "release": 0.3}},
        {"type": "oscillator", "name": "osc", "params": {"waveform": "square", "pitch": 0.0}}
    ],
    "connections": [],
    "params": {
        "amp": {"env": {"type": "adsr", "name": "Envelope", "x": 20, "y": 20}},
        "osc": {
            "waveform": {"type": "select", "name": "Wave", "x": 360, "y": 40, "options": ["sine", "square", "saw"]},
            "pitch": {"type": "knob", "name": "Pitch", "x": 380, "y": 130, "min": -12.0, "max": 12.0, "default": 2.0}
        }
    }
})";

// Reads the whole file byte for byte; when the file cannot be opened the stream reads nothing, so
// the result is an empty string rather than an exception.
std::string readText(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The files a save makes beside the project before it renames them.
std::size_t temporaryFilesIn(const fs::path& folder)
{
    // Counts only names containing ".tmp-", so a plain "project_save.json.tmp" left by a test on
    // purpose, such as the link case, is not counted as a leftover.
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        count += entry.path().filename().string().find(".tmp-") != std::string::npos ? 1 : 0;
    }
    return count;
}

// Runs each test in a fresh working directory holding a "presets" folder, since
// the project file and the preset folder are found relative to it.
class ProjectFileFixture : public ::testing::Test {
protected:
    // Captured when the fixture is constructed, before SetUp changes directory, so TearDown can go
    // back to where the run started.
    fs::path previousDirectory = fs::current_path();
    // The process id keeps separate test processes apart; tests within one process share this
    // path, which SetUp clears first.
    fs::path directory = fs::temp_directory_path() / ("qv-project-file-" + std::to_string(::getpid()));

    void SetUp() override
    {
        // Clears anything left by an earlier run of a process with the same id, so every test
        // starts from an empty folder.
        fs::remove_all(directory);
        fs::create_directories(directory / "presets");
        fs::current_path(directory);
        // The relative path works only because the working directory was changed on the line
        // before.
        writeText("presets/lead.json", kLeadPreset);
    }
    void TearDown() override
    {
        // Leaves the folder before deleting it, so the process never keeps a removed directory as
        // its working directory.
        fs::current_path(previousDirectory);
        fs::remove_all(directory);
    }

    static void writeText(const fs::path& path, const std::string& text)
    {
        // The temporary stream truncates any existing file, writes, and closes at the end of the
        // statement, so the text is on disk before the next line runs.
        std::ofstream(path, std::ios::binary) << text;
    }

    static Preset libraryPreset(const std::string& name)
    {
        // Reloads the shared library from the folder on every call, so a test that changed or
        // renamed a preset file sees the folder as it is now.
        PresetLibrary::getInstance()->loadFromDirectory("presets");
        const Preset* preset = PresetLibrary::getInstance()->findByName(name);
        // A name the folder lacks yields an empty Preset, which then shows up as a failed
        // comparison instead of a null dereference.
        return preset != nullptr ? *preset : Preset{};
    }

    // Saves `project` with a fresh model and loads it into another one.
    static Project roundTrip(const Project& project)
    {
        // A fresh writer and a fresh reader, so nothing can reach the result except through the
        // file.
        ProjectData writer;
        writer.setProject(project);
        writer.save(kProjectFile);
        ProjectData reader;
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void; on failure the reader's project is still returned and compared.
        EXPECT_TRUE(reader.load(kProjectFile));
        return reader.getProject();
    }
};

// Returns a reference into `preset`, so assigning to it edits the preset itself. std::get throws
// std::bad_variant_access when the parameter holds another kind, and an absent module or key
// throws runtime_error; either escapes into gtest, which reports the test as failed.
template <typename T> T& parameter(Preset& preset, const std::string& module, const std::string& key)
{
    for (PresetModule& candidate : preset.modules) {
        if (candidate.name != module) {
            continue;
        }
        for (PresetParameter& param : candidate.params) {
            if (parameterKey(param) == key) {
                return std::get<T>(param);
            }
        }
    }
    throw std::runtime_error("no parameter " + module + "." + key);
}

// Every field differs from the defaults, so a field lost on the way shows as an inequality. The
// six notes are traced as, for step 3: active false (3 % 2 is 1), value 51, velocity 60,
// durationStep 1 << 3 = 8; step 4 gives 1 << 4 = 16 and step 5 wraps to 1 << 0 = 1.
Project sampleProject()
{
    Project project = ProjectData::createDefaultProject();
    // Transport values that the round trip test expects in the file but not back in memory.
    project.bpm = 97;
    project.playheadPhase = 0.625;
    project.isPlaying = true;
    project.playbackOrder = {1, 0, 3};
    Sequence sequence = ProjectData::createDefaultSequence();
    sequence.noteMode = 2;
    sequence.circles[0].mute = true;
    Subdivision six{.subdivision = 6, .notes = {}, .mute = false, .solo = true};
    for (std::uint8_t step = 0; step < 6; ++step) {
        six.notes.push_back(Note{.active = step % 2 == 0,
                                 .value = static_cast<std::uint8_t>(48 + step),
                                 .velocity = static_cast<std::uint8_t>(20 * step),
                                 .durationStep = static_cast<std::uint8_t>(1 << (step % 5))});
    }
    sequence.circles[0].subdivisions.push_back(six);
    // A second circle with no subdivisions, to check that an empty subdivision list survives.
    sequence.circles.push_back(Circle{.subdivisions = {}, .mute = false, .solo = true});
    // Pattern 3 gets a second sequence and its own id, so pattern-level data beyond the defaults
    // must survive too.
    project.patterns[3].sequences.push_back(sequence);
    project.patterns[3].id = 30;
    return project;
}

// Checks that a load restores everything but the transport. isPlaying and playheadPhase are
// written, as the parsed file shows, yet come back as false and 0.0.
TEST_F(ProjectFileFixture, EverythingSavedComesBackButTheTransport)
{
    Project project = sampleProject();
    Preset lead = libraryPreset("Lead");
    // Values moved off the preset's defaults, so only a round trip that carries user values can
    // pass.
    parameter<PresetKnobParameter>(lead, "osc", "pitch").value = 7.0;
    parameter<PresetSelectParameter>(lead, "osc", "waveform").value = "saw";
    parameter<PresetADSRParameter>(lead, "amp", "env").release = 1.25;
    project.instruments[1].preset = lead;

    const Project loaded = roundTrip(project);

    EXPECT_EQ(loaded.bpm, 97u);
    EXPECT_FALSE(loaded.isPlaying);
    EXPECT_EQ(loaded.playheadPhase, 0.0);
    EXPECT_EQ(loaded.playbackOrder, project.playbackOrder);
    Project whole = project; // the preset on track 1 gives every pattern a second sequence
    ProjectData::makeWhole(whole);
    // Patterns are compared after makeWhole because a load completes the project, and the
    // untouched patterns[3] comparison below shows the user's sequences are not altered by that.
    EXPECT_EQ(loaded.patterns, whole.patterns);
    EXPECT_EQ(loaded.patterns[3].sequences, project.patterns[3].sequences);
    EXPECT_EQ(loaded.instruments, project.instruments);

    const std::string text = readText(kProjectFile);
    // rfind with position 0 is a prefix test: the file opens with "{", a newline, four spaces of
    // indent and "bpm" as its first key.
    EXPECT_EQ(text.rfind("{\n    \"bpm\": 97,", 0), 0u) << text.substr(0, 40);
    // The saved text ends at the closing brace, without a final newline.
    EXPECT_NE(text.back(), '\n');
    const json saved = json::parse(text);
    EXPECT_EQ(saved["isPlaying"], true);
    EXPECT_EQ(saved["playheadPhase"], 0.625);
    // The temporary file beside the project must be gone after a successful save.
    EXPECT_FALSE(fs::exists("project_save.json.tmp"));
}

// A track with no preset is saved as an object with all four keys and empty values, and loads back
// as an empty Preset.
TEST_F(ProjectFileFixture, ATrackWithoutPresetIsWrittenEmptyAndComesBackEmpty)
{
    const Project loaded = roundTrip(ProjectData::createDefaultProject());

    EXPECT_EQ(loaded.instruments[0].preset, Preset{});
    EXPECT_EQ(json::parse(readText(kProjectFile))["instruments"][0]["preset"],
              json::parse(R"({"fileName": "", "name": "", "modules": [], "params": {}})"));
}

TEST_F(ProjectFileFixture, APresetStillInTheFolderComesFromTheFolderWithTheSavedValues)
{
    Project project = ProjectData::createDefaultProject();
    Preset lead = libraryPreset("Lead");
    parameter<PresetKnobParameter>(lead, "osc", "pitch").value = 9.0;
    parameter<PresetSelectParameter>(lead, "osc", "waveform").value = "saw";
    parameter<PresetADSRParameter>(lead, "amp", "env").attack = 0.75;
    project.instruments[0].preset = lead;
    ProjectData writer;
    writer.setProject(project);
    writer.save(kProjectFile);

    // The file changes after the save: new range and caption, a new knob, and
    // "saw" is no longer an option.
    json changed = json::parse(kLeadPreset);
    changed["params"]["osc"]["pitch"]["max"] = 24.0;
    changed["params"]["osc"]["pitch"]["name"] = "Tune";
    changed["params"]["osc"]["fine"] = {{"type", "knob"}, {"value", 0.25}};
    changed["params"]["osc"]["waveform"]["options"] = {"sine", "square"};
    writeText("presets/lead.json", changed.dump());

    ProjectData reader;
    ASSERT_TRUE(reader.load(kProjectFile));
    // A reference into the reader's project, so the lookups below see the loaded preset itself.
    Preset& loaded = reader.getProject().instruments[0].preset;

    const auto& pitch = parameter<PresetKnobParameter>(loaded, "osc", "pitch");
    // Range, caption and default come from the folder file (max 24, "Tune", 2.0), while the value
    // 9.0 comes from the saved project.
    EXPECT_EQ(pitch.max, 24.0);
    EXPECT_EQ(pitch.name, "Tune");
    EXPECT_EQ(pitch.defaultValue, 2.0);
    EXPECT_EQ(pitch.value, 9.0);
    // A knob the project never saved takes the value its folder descriptor gives.
    EXPECT_EQ(parameter<PresetKnobParameter>(loaded, "osc", "fine").value, 0.25);
    // The saved choice is kept even though the folder no longer offers it.
    EXPECT_EQ(parameter<PresetSelectParameter>(loaded, "osc", "waveform").value, "saw");
    EXPECT_EQ(parameter<PresetADSRParameter>(loaded, "amp", "env").attack, 0.75);
    // Decay was never edited, so it keeps 0.2, while the edited attack keeps the saved 0.75.
    EXPECT_EQ(parameter<PresetADSRParameter>(loaded, "amp", "env").decay, 0.2);
}

TEST_F(ProjectFileFixture, APresetFoundByNameTakesTheFolderFileName)
{
    // After the rename the stored fileName points at nothing, so only the name "Lead" can find the
    // preset.
    fs::rename("presets/lead.json", "presets/renamed.json");
    Project project = ProjectData::createDefaultProject();
    project.instruments[0].preset = Preset{.fileName = "lead.json", .name = "Lead", .modules = {}};

    const Project loaded = roundTrip(project);

    EXPECT_EQ(loaded.instruments[0].preset.fileName, "renamed.json");
    // Two modules come back although the stored preset held none, so the folder copy replaced the
    // stored modules and the fileName was updated to the folder's.
    EXPECT_EQ(loaded.instruments[0].preset.modules.size(), 2u);
}

TEST_F(ProjectFileFixture, APresetWhoseFileIsGoneIsRebuiltFromTheStoredCopy)
{
    Project project = ProjectData::createDefaultProject();
    Preset lead = libraryPreset("Lead");
    // Neither this file name nor this name exists in the folder, so only the copy stored in the
    // project can supply the preset.
    lead.fileName = "gone.json";
    lead.name = "Gone";
    parameter<PresetKnobParameter>(lead, "osc", "pitch").value = -3.0;
    project.instruments[2].preset = lead;

    const Project loaded = roundTrip(project);

    // The stored copy holds every descriptor whole, the knob's default too.
    EXPECT_EQ(loaded.instruments[2].preset, lead);
}

TEST_F(ProjectFileFixture, AStoredPresetWithoutFileNameOrNameIsNotMatched)
{
    // A folder preset with an empty name, which a stored preset lacking both keys must not be
    // taken to match.
    writeText("presets/unnamed.json", R"({"name": "", "params": {"osc": {"pitch": {"type": "knob"}}}})");
    // A minimal file: one instrument whose preset has no fileName and no name.
    writeText(kProjectFile, R"({"bpm": 100, "instruments": [
        {"id": 0, "type": 0, "preset": {"modules": [], "params": {}}}]})");

    ProjectData data;
    ASSERT_TRUE(data.load(kProjectFile));
    EXPECT_EQ(data.getProject().instruments.at(0).preset, Preset{});
}

// Numbers are truncated toward zero (120.9 to 120, 2.5 to 2, 60.7 to 60), booleans read as 0 or 1
// for note mode and velocity, and 255 fits its 8 bits.
TEST_F(ProjectFileFixture, LenientReadsThatStillLoad)
{
    writeText(kProjectFile, R"({"bpm": 120.9, "patterns": [{"id": 2.5, "sequences": [{"noteMode": true, "circles": [
        {"mute": false, "solo": false, "subdivisions": [
            {"subdivision": 1, "mute": false, "solo": false,
             "notes": [{"active": true, "value": 60.7, "velocity": false, "durationStep": 255}]}]}]}]}]})");
    ProjectData data;
    ASSERT_TRUE(data.load(kProjectFile));
    const Project& project = data.getProject();
    EXPECT_EQ(project.bpm, 120u);
    // Missing instruments load as none, while the single pattern given is padded out to eight.
    EXPECT_TRUE(project.instruments.empty());
    ASSERT_EQ(project.patterns.size(), 8u);
    EXPECT_EQ(project.patterns[0].id, 2u);
    EXPECT_EQ(project.patterns[0].sequences[0].noteMode, 1);
    const Note& note = project.patterns[0].sequences[0].circles[0].subdivisions[0].notes[0];
    EXPECT_EQ(note, (Note{.active = true, .value = 60, .velocity = 0, .durationStep = 255}));

    // Null patterns and instruments are treated as absent: the tempo loads and the patterns are
    // the defaults.
    writeText(kProjectFile, R"({"bpm": 90, "patterns": null, "instruments": null})");
    ASSERT_TRUE(data.load(kProjectFile));
    EXPECT_EQ(data.getProject().bpm, 90u);
    EXPECT_EQ(data.getProject().patterns, ProjectData::createDefaultProject().patterns);
}

TEST_F(ProjectFileFixture, ALoadedProjectIsMadeWholeForTheScreens)
{
    // Each case is a file text with the number of sequences every pattern should end with and
    // whether the first circle of pattern 0 keeps its mute.
    struct Case {
        const char* name;
        std::string text;
        std::size_t sequencesPerPattern;
        bool firstCircleMuted; // pattern 0, track 0 keeps the circle the file gives
    };
    const std::string emptyPreset = R"({"fileName": "", "name": "", "modules": [], "params": {}})";
    // Three tracks, only the last carrying a preset, whose file is absent from the folder; three
    // tracks give three sequences per pattern.
    const std::string goneOnTrack2 = R"("instruments": [{"id": 0, "type": 0, "preset": )" + emptyPreset
        + R"(}, {"id": 1, "type": 0, "preset": )" + emptyPreset +
        R"(}, {"id": 2, "type": 0, "preset": {"fileName": "gone.json",
                                         "name": "Gone", "modules": [], "params": {}}}])";
    const std::string mutedCircle = R"({"noteMode": 0, "circles": [{"mute": true, "solo": false,
        "subdivisions": [{"subdivision": 4, "mute": false, "solo": false, "notes": []}]}]})";
    const std::vector<Case> cases = {
        {"tempo alone", R"({"bpm": 120})", 1, false},
        {"a pattern without sequences", R"({"bpm": 120, "patterns": [{"id": 0, "sequences": []}]})", 1, false},
        {"a sequence without circles",
         R"({"bpm": 120, "patterns": [{"id": 0, "sequences": [{"noteMode": 0, "circles": []}]}]})", 1, false},
        {"a preset on track 2",
         R"({"bpm": 120, )" + goneOnTrack2 + R"(, "patterns": [{"id": 0, "sequences": [)" + mutedCircle + "]}]}", 3,
         true},
    };
    // Every case must end with eight patterns whose ids match their positions, with the expected
    // number of sequences each and exactly one circle per sequence, even where the file gave none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(kProjectFile, c.text);
        ProjectData data;
        ASSERT_TRUE(data.load(kProjectFile));
        const Project& project = data.getProject();
        ASSERT_EQ(project.patterns.size(), 8u);
        for (std::size_t p = 0; p < project.patterns.size(); ++p) {
            SCOPED_TRACE(p);
            EXPECT_EQ(project.patterns[p].id, p);
            ASSERT_EQ(project.patterns[p].sequences.size(), c.sequencesPerPattern);
            for (const Sequence& sequence : project.patterns[p].sequences) {
                ASSERT_EQ(sequence.circles.size(), 1u);
            }
        }
        EXPECT_EQ(project.patterns[0].sequences[0].circles[0].mute, c.firstCircleMuted);
        // Pattern 7 is never in any file, so its first sequence must be the default one.
        EXPECT_EQ(project.patterns[7].sequences[0], ProjectData::createDefaultSequence());
    }
}

// The smallest file holding one of everything; the refusal cases each damage one spot of it. Its
// stored preset, x.json named "X", is not in the fixture's folder.
json validFile()
{
    return json::parse(R"({
        "bpm": 120, "playbackOrder": [0],
        "patterns": [{"id": 0, "sequences": [{"noteMode": 0, "circles": [{"mute": false, "solo": false,
            "subdivisions": [{"subdivision": 4, "mute": false, "solo": false,
                "notes": [{"active": true, "value": 60, "velocity": 100, "durationStep": 1}]}]}]}]}],
        "instruments": [{"id": 0, "type": 0, "preset": {"fileName": "x.json", "name": "X",
            "modules": [{"name": "osc", "params": {"pitch": 1.0}}],
            "params": {"osc": {"pitch": {"type": "knob", "name": "Pitch", "x": 0, "y": 0, "min": 0.0, "max": 1.0}}}}}]
    })");
}

// Makes the array hold `count` copies of its first element.
void repeatFirst(json& array, std::size_t count)
{
    // The first element is copied before the array is replaced, since replacing the array destroys
    // it; an empty array makes at() throw.
    const json first = array.at(0);
    array = json::array();
    for (std::size_t i = 0; i < count; ++i) {
        array.push_back(first);
    }
}

// The limits themselves must load, and the last pattern then holds one sequence per track.
TEST_F(ProjectFileFixture, AsManyPatternsAndTracksAsAProjectHoldsLoad)
{
    json file = validFile();
    repeatFirst(file["patterns"], kMaxProjectPatterns);
    repeatFirst(file["instruments"], kMaxProjectTracks);
    writeText(kProjectFile, file.dump());
    ProjectData data;
    ASSERT_TRUE(data.load(kProjectFile));
    EXPECT_EQ(data.getProject().patterns.size(), kMaxProjectPatterns);
    EXPECT_EQ(data.getProject().instruments.size(), kMaxProjectTracks);
    EXPECT_EQ(data.getProject().patterns.back().sequences.size(), kMaxProjectTracks);
}

TEST_F(ProjectFileFixture, RefusedFilesChangeNeitherTheProjectNorTheFile)
{
    struct Case {
        const char* name;
        // The comment on this field already covers the empty case; otherwise the damage is applied
        // to validFile and the result written with four-space indent.
        std::function<void(json&)> damage; // empty: the text below is written as it is
        std::string text;
    };
    // JSON pointers reach the first note, subdivision and preset, so the lambdas capturing them by
    // reference can damage nested fields in one line.
    const json::json_pointer note("/patterns/0/sequences/0/circles/0/subdivisions/0/notes/0");
    const json::json_pointer subdivision("/patterns/0/sequences/0/circles/0/subdivisions/0");
    const json::json_pointer preset("/instruments/0/preset");
    const std::vector<Case> cases = {
        {"malformed", {}, R"({"bpm": 120,)"},
        {"not an object", {}, "[1, 2]"},
        {"trailing comma", {}, R"({"bpm": 120,})"},
        {"no bpm",
         [](json& f) {
             f.erase("bpm");
         },
         ""},
        {"negative bpm",
         [](json& f) {
             f["bpm"] = -1;
         },
         ""},
        {"text bpm",
         [](json& f) {
             f["bpm"] = "120";
         },
         ""},
        {"boolean bpm",
         [](json& f) {
             f["bpm"] = true;
         },
         ""},
        {"bpm too large",
         [](json& f) {
             // A number outside any integer range the tempo could be stored in.
             f["bpm"] = 1e30;
         },
         ""},
        {"negative playback index",
         [](json& f) {
             // A braced list assigned to json makes a one-element array holding -1.
             f["playbackOrder"] = {-1};
         },
         ""},
        {"playback order not an array",
         [](json& f) {
             f["playbackOrder"] = 3;
         },
         ""},
        {"patterns an object",
         [](json& f) {
             f["patterns"] = json::object();
         },
         ""},
        {"pattern without id",
         [](json& f) {
             f["patterns"][0].erase("id");
         },
         ""},
        {"boolean pattern id",
         [](json& f) {
             f["patterns"][0]["id"] = true;
         },
         ""},
        {"five circles in a sequence",
         [](json& f) {
             // Five copies of the one circle; the case checks that five are refused.
             repeatFirst(f["patterns"][0]["sequences"][0]["circles"], 5);
         },
         ""},
        {"five subdivisions in a circle",
         [](json& f) {
             repeatFirst(f["patterns"][0]["sequences"][0]["circles"][0]["subdivisions"], 5);
         },
         ""},
        {"65 notes in a subdivision",
         [](json& f) {
             // One note more than the file already has would not matter; 65 copies is the count
             // under test.
             repeatFirst(f["patterns"][0]["sequences"][0]["circles"][0]["subdivisions"][0]["notes"], 65);
         },
         ""},
        {"a stored preset of 10,000 knobs",
         [](json& f) {
             json& osc = f["instruments"][0]["preset"]["params"]["osc"];
             for (int i = 0; i < 10000; ++i) {
                 osc["k" + std::to_string(i)] = {{"type", "knob"}};
             }
         },
         ""},
        {"sequence without circles",
         [](json& f) {
             f["patterns"][0]["sequences"][0].erase("circles");
         },
         ""},
        {"note mode beyond 8 bits",
         [](json& f) {
             f["patterns"][0]["sequences"][0]["noteMode"] = 256;
         },
         ""},
        {"numeric mute",
         [&](json& f) {
             f[subdivision]["mute"] = 0;
         },
         ""},
        {"subdivision of 65 steps",
         [&](json& f) {
             f[subdivision]["subdivision"] = 65;
         },
         ""},
        {"subdivision beyond 32 bits",
         [&](json& f) {
             // 2^32, one past what 32 bits can hold, written as a float so it is not caught as a
             // non-integer.
             f[subdivision]["subdivision"] = 4294967296.0;
         },
         ""},
        {"subdivision without notes",
         [&](json& f) {
             f[subdivision].erase("notes");
         },
         ""},
        {"note value beyond 8 bits",
         [&](json& f) {
             f[note]["value"] = 300;
         },
         ""},
        {"huge float velocity",
         [&](json& f) {
             // A float too large for the 8-bit velocity, checked separately from the integer case
             // above.
             f[note]["velocity"] = 1e10;
         },
         ""},
        {"text duration",
         [&](json& f) {
             f[note]["durationStep"] = "1";
         },
         ""},
        {"note without active",
         [&](json& f) {
             f[note].erase("active");
         },
         ""},
        {"instrument without preset",
         [](json& f) {
             f["instruments"][0].erase("preset");
         },
         ""},
        {"instrument without type",
         [](json& f) {
             f["instruments"][0].erase("type");
         },
         ""},
        {"preset not an object",
         [&](json& f) {
             f[preset] = "lead";
         },
         ""},
        {"numeric preset name",
         [&](json& f) {
             f[preset]["name"] = 4;
         },
         ""},
        {"stored descriptor not an object",
         [&](json& f) {
             f[preset]["params"]["osc"]["pitch"] = 1;
         },
         ""},
        {"stored module descriptors an array",
         [&](json& f) {
             f[preset]["params"]["osc"] = json::array();
         },
         ""},
        {"stored knob range as text",
         [&](json& f) {
             f[preset]["params"]["osc"]["pitch"]["min"] = "0";
         },
         ""},
        {"stored knob default as text",
         [&](json& f) {
             // Text where a number is required, in a key that is optional in other tests.
             f[preset]["params"]["osc"]["pitch"]["default"] = "0";
         },
         ""},
        // Each would make every pattern hold a sequence for every track.
        {"more patterns than a project holds",
         [](json& f) {
             repeatFirst(f["patterns"], kMaxProjectPatterns + 1);
         },
         ""},
        {"more tracks than a project holds",
         [](json& f) {
             repeatFirst(f["instruments"], kMaxProjectTracks + 1);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        // Cases without a damage function write their text verbatim, which is how non-JSON and
        // non-object files are tried.
        if (c.damage) {
            json file = validFile();
            c.damage(file);
            text = file.dump(4);
        }
        writeText(kProjectFile, text);
        ProjectData data;
        // The model already holds a project, so the check below can tell a refused load from one
        // that half-applied.
        data.setProject(sampleProject());

        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(data.load(kProjectFile));
        EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Erreur lors du chargement du projet: "));

        // sampleProject is deterministic, so a fresh call is the expected content.
        EXPECT_EQ(data.getProject(), sampleProject());
        // A refused load must not rewrite, move or reformat the file it read.
        EXPECT_EQ(readText(kProjectFile), text);
    }
    // The unchanged file loads.
    writeText(kProjectFile, validFile().dump());
    ProjectData data;
    EXPECT_TRUE(data.load(kProjectFile));
}

TEST_F(ProjectFileFixture, AMissingFileIsReportedAndCreatesNoBackup)
{
    ProjectData data;
    data.setProject(ProjectData::createDefaultProject());

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(data.load(kProjectFile));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("Impossible d'ouvrir le fichier pour lecture: project_save.json"));

    // The failed load found no file, so there is nothing to keep aside and the save must not
    // create a .bak.
    data.save(kProjectFile);
    EXPECT_TRUE(fs::exists(kProjectFile));
    EXPECT_FALSE(fs::exists("project_save.json.bak"));
}

TEST_F(ProjectFileFixture, TheFirstSaveAfterAFailedLoadKeepsTheOldFileAside)
{
    // Valid JSON whose tempo is text, so the load refuses it while the file is still there to
    // keep.
    const std::string unreadable = R"({"bpm": "one hundred", "patterns": []})";
    writeText(kProjectFile, unreadable);
    ProjectData data;
    ::testing::internal::CaptureStderr();
    ASSERT_FALSE(data.load(kProjectFile));
    ::testing::internal::GetCapturedStderr();
    data.setProject(ProjectData::createDefaultProject());

    ::testing::internal::CaptureStdout();
    data.save(kProjectFile);
    const std::string told = ::testing::internal::GetCapturedStdout();
    // The first save keeps the unreadable text verbatim under .bak and says where on standard
    // output.
    EXPECT_EQ(readText("project_save.json.bak"), unreadable);
    EXPECT_EQ(told, "Projet illisible conservé dans: project_save.json.bak\n");
    ProjectData reloaded;
    // The new file written in its place loads.
    EXPECT_TRUE(reloaded.load(kProjectFile));

    // Later saves replace the new file and leave the backup alone.
    data.getProject().bpm = 140;
    ::testing::internal::CaptureStdout();
    data.save(kProjectFile);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), Not(HasSubstr("project_save.json.bak")));
    EXPECT_EQ(readText("project_save.json.bak"), unreadable);
    ASSERT_TRUE(reloaded.load(kProjectFile));
    EXPECT_EQ(reloaded.getProject().bpm, 140u);
}

// Sets an I/O error and touches neither path, so a save sees its final step fail after the
// temporary file was written.
void renameThatFails(const fs::path&, const fs::path&, std::error_code& error)
{
    error = std::make_error_code(std::errc::io_error);
}

TEST_F(ProjectFileFixture, FailedSavesLeaveTheOldFileAsItWasAndLoadable)
{
    const std::string previous = validFile().dump();
    writeText(kProjectFile, previous);
    // A directory where the project should go, and below a regular file used as if it were a
    // folder.
    fs::create_directories("folder.json");
    writeText("plain-file", "x");

    struct Case {
        const char* name;
        std::function<void(Project&)> change;
        std::string path;
        bool copyOldFileAside;
        // The rename step the save is given, so a case can replace it with one that always fails.
        ProjectFile::RenameFile rename;
        const char* line;
    };
    // The library's own rename, for the cases that should fail before renaming.
    const auto rename = &ProjectFile::renameOver;
    const std::vector<Case> cases = {
        {"folder that does not exist",
         {},
         "absent/project_save.json",
         false,
         rename,
         "Impossible d'ouvrir le fichier pour écriture: absent/project_save.json\n"},
        {"folder that is a file",
         {},
         "plain-file/project_save.json",
         false,
         rename,
         "Impossible d'ouvrir le fichier pour écriture: plain-file/project_save.json\n"},
        {"target that is a folder",
         {},
         "folder.json",
         false,
         rename,
         "Erreur lors de la sauvegarde du projet: folder.json: "},
        {"target that is a folder, copied aside first",
         {},
         "folder.json",
         true,
         rename,
         "Erreur lors de la sauvegarde du projet: folder.json: "},
        {"text that is not UTF-8",
         [](Project& p) {
             // A preset file name byte that is not valid UTF-8; the save must fail before anything
             // replaces the project.
             p.instruments[0].preset = Preset{.fileName = "bad\xff.json", .name = "", .modules = {}};
         },
         kProjectFile, false, rename, "Erreur lors de la sauvegarde du projet: "},
        {"final rename fails",
         {},
         kProjectFile,
         false,
         &renameThatFails,
         "Erreur lors de la sauvegarde du projet: project_save.json: "},
        {"final rename fails after the old file was copied aside",
         {},
         kProjectFile,
         true,
         &renameThatFails,
         "Erreur lors de la sauvegarde du projet: project_save.json: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project project = ProjectData::createDefaultProject();
        if (c.change) {
            c.change(project);
        }

        ::testing::internal::CaptureStderr();
        // Every case must report failure, name the target in its log line and never mention the
        // temporary file.
        EXPECT_FALSE(ProjectFile::save(project, c.path, c.copyOldFileAside, c.rename));
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(log, HasSubstr(c.line));
        EXPECT_THAT(log, Not(HasSubstr(".tmp")));

        // The project file was not the target in most cases, but when it was, its old text must
        // stay and still load.
        EXPECT_EQ(readText(kProjectFile), previous);
        ::testing::internal::CaptureStderr();
        const bool loads = ProjectFile::load(kProjectFile).has_value();
        const std::string loadLog = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(loads) << loadLog;
        EXPECT_TRUE(fs::is_directory("folder.json"));
        EXPECT_TRUE(fs::is_empty("folder.json"));
        // No temporary file survives a failed save.
        EXPECT_EQ(temporaryFilesIn("."), 0u);
    }
}

// What a neighbour who can write in the program's folder may leave there.
TEST_F(ProjectFileFixture, HostileFilesAreNeitherWrittenThroughNorFollowedNorWaitedFor)
{
    const std::string victimText = "a file the program must never write";
    const std::string unloadable = R"({"bpm": "one hundred"})";
    const std::string valid = validFile().dump();
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* loadLine; // the load's error line, or null when the file loads
        const char* keptAside; // the kept-aside copy the save names, or null when none
        // Extra checks for the case, run after the common ones.
        std::function<void()> after;
    };
    const auto victimIntact = [&] {
        EXPECT_EQ(readText("victim"), victimText);
    };
    const std::vector<Case> cases = {
        {"a link at project_save.json.tmp",
         [&] {
             writeText(kProjectFile, valid);
             // A link at the plain .tmp name pointing at the victim; the save must neither write
             // through it nor remove it, and temporaryFilesIn does not count it because the name
             // has no dash.
             fs::create_symlink("victim", "project_save.json.tmp");
         },
         nullptr, nullptr,
         [&] {
             victimIntact();
             EXPECT_TRUE(fs::is_symlink("project_save.json.tmp"));
         }},
        {"a link at the kept-aside name",
         [&] {
             writeText(kProjectFile, unloadable);
             // The usual kept-aside name is taken by a link, so the copy must go to .bak.2 and the
             // victim behind the link stays untouched.
             fs::create_symlink("victim", "project_save.json.bak");
         },
         "Erreur lors du chargement du projet: ", "project_save.json.bak.2",
         [&] {
             victimIntact();
             EXPECT_TRUE(fs::is_symlink("project_save.json.bak"));
             EXPECT_EQ(readText("project_save.json.bak.2"), unloadable);
         }},
        {"a dangling link at the kept-aside name",
         [&] {
             writeText(kProjectFile, unloadable);
             // A link whose target does not exist; writing through it would create that target,
             // which the check afterwards forbids.
             fs::create_symlink("made-through-the-link", "project_save.json.bak");
         },
         "Erreur lors du chargement du projet: ", "project_save.json.bak.2",
         [&] {
             EXPECT_FALSE(fs::exists("made-through-the-link"));
             EXPECT_EQ(readText("project_save.json.bak.2"), unloadable);
         }},
        {"a second unloadable project",
         [&] {
             writeText(kProjectFile, unloadable);
             writeText("project_save.json.bak", "the first one");
         },
         "Erreur lors du chargement du projet: ", "project_save.json.bak.2",
         [&] {
             EXPECT_EQ(readText("project_save.json.bak"), "the first one");
             EXPECT_EQ(readText("project_save.json.bak.2"), unloadable);
         }},
        {"a third unloadable project",
         [&] {
             writeText(kProjectFile, unloadable);
             writeText("project_save.json.bak", "the first one");
             // With .bak and .bak.2 both taken, the copy goes to the next free name, .bak.3, and
             // both earlier copies stay as they were.
             writeText("project_save.json.bak.2", "the second one");
         },
         "Erreur lors du chargement du projet: ", "project_save.json.bak.3",
         [&] {
             EXPECT_EQ(readText("project_save.json.bak.2"), "the second one");
             EXPECT_EQ(readText("project_save.json.bak.3"), unloadable);
         }},
        {"a FIFO as the project",
         [] {
             // A FIFO at the project name; opening it for reading would block until a writer
             // appeared, so the load must refuse it as not a regular file, and no copy of it is
             // kept aside.
             ASSERT_EQ(::mkfifo(kProjectFile, 0600), 0);
         },
         "Impossible d'ouvrir le fichier pour lecture: project_save.json: not a regular file",
         nullptr,
         {}},
        {"a device as the project",
         [] {
             // A link to a device also loads as not a regular file; the save replaces the link
             // itself and the device stays a character device.
             fs::create_symlink("/dev/zero", kProjectFile);
         },
         "Impossible d'ouvrir le fichier pour lecture: project_save.json: not a regular file", nullptr,
         [] {
             EXPECT_TRUE(fs::is_character_file("/dev/zero"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the folder between cases but keeps the presets, so each case starts from the
        // same state.
        for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
            if (entry.path().filename() != "presets") {
                fs::remove_all(entry.path());
            }
        }
        writeText("victim", victimText);
        c.prepare();

        ProjectData data;
        bool loaded = false;
        ::testing::internal::CaptureStderr();
        const bool returned = TestSupport::returnsWithoutAWriter(kProjectFile, [&] {
            loaded = data.load(kProjectFile);
        });
        const std::string loadLog = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(returned) << "the load waited for a writer";
        // The load succeeds exactly when the case names no error line.
        EXPECT_EQ(loaded, c.loadLine == nullptr) << loadLog;
        if (c.loadLine != nullptr) {
            EXPECT_THAT(loadLog, HasSubstr(c.loadLine));
        }

        data.setProject(sampleProject());
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(TestSupport::returnsWithoutAWriter(kProjectFile, [&] {
            data.save(kProjectFile);
        })) << "the save waited for a writer";
        const std::string told = ::testing::internal::GetCapturedStdout();
        const std::string saveLog = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(told,
                  c.keptAside == nullptr ? "" : std::string("Projet illisible conservé dans: ") + c.keptAside + "\n");

        // The project is a regular file of its own, and it loads.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kProjectFile))) << saveLog;
        ::testing::internal::CaptureStderr();
        // A fresh model, so the loaded result cannot come from the one that saved.
        EXPECT_TRUE(ProjectData().load(kProjectFile));
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(temporaryFilesIn("."), 0u);
        victimIntact();
        if (c.after) {
            c.after();
        }
    }
}

TEST_F(ProjectFileFixture, AFolderAsTheProjectIsNotARegularFile)
{
    // A directory at the project name takes the same not-a-regular-file path as the FIFO.
    fs::create_directory(kProjectFile);
    ProjectData data;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(data.load(kProjectFile));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("Impossible d'ouvrir le fichier pour lecture: project_save.json: not a regular file"));
}

// Unmounts the small file system it mounted, before the fixture removes the
// folder it lies in.
class SmallFileSystem {
public:
    // Mounting tmpfs needs privileges; when the mount fails, `mounted` is false and `reason` holds
    // the error text so the test can skip with it.
    explicit SmallFileSystem(const fs::path& mountPoint) : point(mountPoint)
    {
        fs::create_directories(point);
        mounted = ::mount("qv-small", point.c_str(), "tmpfs", 0, "size=64k") == 0;
        // errno is read at once, before any later call can change it.
        reason = mounted ? "" : std::strerror(errno);
    }
    ~SmallFileSystem()
    {
        // MNT_DETACH lets the unmount succeed even if something in the mount is still open, so the
        // fixture's remove_all can then delete the empty mount point.
        if (mounted) {
            ::umount2(point.c_str(), MNT_DETACH);
        }
    }
    // Not copyable, so only one object ever unmounts the mount point.
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted = false;
    std::string reason;

private:
    fs::path point;
};

// Fills the file system holding `folder` but for `roomLeft` bytes; false when
// it could not be filled that far.
bool fillLeaving(const fs::path& folder, std::size_t roomLeft)
{
    const fs::path filler = folder / "filler";
    const int descriptor = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (descriptor < 0) {
        return false;
    }
    const std::string block(4096, 'f');
    std::size_t written = 0;
    for (;;) {
        const ssize_t count = ::write(descriptor, block.data(), block.size());
        if (count <= 0) {
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    if (written < roomLeft) {
        return false;
    }
    fs::resize_file(filler, written - roomLeft);
    return true;
}

// The unloadable file is padded to over 24000 bytes so that copying it aside cannot fit, while the
// new project alone can. The save must then refuse and say why, leaving the project, the existing
// .bak and the folder as they were.
TEST_F(ProjectFileFixture, ACopyAsideThatDoesNotFitSaysWhyAndLeavesTheEarlierCopyAlone)
{
    SmallFileSystem small("small");
    if (!small.mounted) {
        GTEST_SKIP() << "cannot mount a small file system here: " << small.reason;
    }
    const std::string path = "small/project_save.json";
    const std::string unloadable = R"({"bpm": "one hundred", "pad": ")" + std::string(24000, 'x') + "\"}";
    writeText(path, unloadable);
    // An earlier copy already holds .bak, so the copy aside would have gone to .bak.2.
    writeText(path + ".bak", "the earlier copy");
    ProjectData data;
    ::testing::internal::CaptureStderr();
    ASSERT_FALSE(data.load(path));
    ::testing::internal::GetCapturedStderr();

    // Room for the new project, not for a copy of the unloadable one.
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t projectSize = ProjectFile::toJson(data.getProject()).dump(4).size();
    // The new project's size is rounded down to pages plus two spare pages. For example, 5000
    // bytes with 4096-byte pages gives (1 + 2) * 4096 = 12288 bytes.
    const std::size_t room = (projectSize / static_cast<std::size_t>(page) + 2) * static_cast<std::size_t>(page);
    // The room must be smaller than the copy, otherwise the copy would fit and nothing would be
    // tested.
    ASSERT_LT(room, unloadable.size());
    ASSERT_TRUE(fillLeaving("small", room));

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    data.save(path);
    const std::string told = ::testing::internal::GetCapturedStdout();
    const std::string log = ::testing::internal::GetCapturedStderr();

    // The error names the project path and the system's reason for the failed write.
    EXPECT_THAT(log, HasSubstr("Erreur lors de la sauvegarde du projet: " + path + ": No space left on device"));
    EXPECT_EQ(told, "");
    // Since the copy aside failed, the unloadable project itself is not replaced.
    EXPECT_EQ(readText(path), unloadable);
    EXPECT_EQ(readText(path + ".bak"), "the earlier copy");
    EXPECT_FALSE(fs::exists(path + ".bak.2"));
    EXPECT_EQ(temporaryFilesIn("small"), 0u);
}

// Permission bits including setuid, setgid and sticky; stat follows links, so a link gives its
// target's mode; 0 when the path cannot be stat'ed.
mode_t modeOf(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// What a save keeps of what the user set on the project file: its mode, its
// write protection, and a link to where the user keeps it.
TEST_F(ProjectFileFixture, ASaveKeepsWhatTheUserSetOnTheFile)
{
    const std::string previous = validFile().dump();
    const std::string unloadable = R"({"bpm": "one hundred"})";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* replaced; // the file that gets the project, or null when none may
        mode_t mode; // the replaced file's mode afterwards
        const char* line; // the save's line, or null for the success line only
        const char* keptAside; // the kept-aside copy told, or null
    };
    const std::vector<Case> cases = {
        {"a private file",
         [&] {
             writeText(kProjectFile, previous);
             fs::permissions(kProjectFile, fs::perms(0600));
         },
         kProjectFile, 0600, nullptr, nullptr},
        {"a file the group may write",
         [&] {
             writeText(kProjectFile, previous);
             fs::permissions(kProjectFile, fs::perms(0664));
         },
         kProjectFile, 0664, nullptr, nullptr},
        {"a write-protected file",
         [&] {
             writeText(kProjectFile, previous);
             fs::permissions(kProjectFile, fs::perms(0444));
         },
         nullptr, 0444, "Impossible d'ouvrir le fichier pour écriture: project_save.json: write-protected", nullptr},
        {"a link to the user's file in another folder",
         [&] {
             fs::create_directory("synced");
             writeText("synced/project.json", previous);
             fs::permissions("synced/project.json", fs::perms(0600));
             fs::create_symlink("synced/project.json", kProjectFile);
         },
         "synced/project.json", 0600, nullptr, nullptr},
        {"a link to a link to the user's file",
         [&] {
             writeText("real.json", previous);
             fs::create_symlink("real.json", "middle.json");
             fs::create_symlink("middle.json", kProjectFile);
         },
         "real.json", 0644, nullptr, nullptr},
        {"a link to a write-protected file",
         [&] {
             writeText("real.json", previous);
             fs::permissions("real.json", fs::perms(0400));
             // An absolute link target, next to the relative ones above.
             fs::create_symlink(fs::absolute("real.json"), kProjectFile);
         },
         nullptr, 0400, "Impossible d'ouvrir le fichier pour écriture: project_save.json: write-protected", nullptr},
        {"a link to an unloadable file, kept aside beside it",
         [&] {
             fs::create_directory("synced");
             writeText("synced/project.json", unloadable);
             fs::permissions("synced/project.json", fs::perms(0600));
             fs::create_symlink("synced/project.json", kProjectFile);
         },
         "synced/project.json", 0600, nullptr, "synced/project.json.bak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
            if (entry.path().filename() != "presets") {
                fs::remove_all(entry.path());
            }
        }
        // A fixed mask makes files the test writes get 0666 & ~022 = 0644, which the link-chain
        // case expects; the old mask is put back after the save.
        const mode_t previousMask = ::umask(022);
        c.prepare();
        const bool wasLink = fs::is_symlink(kProjectFile);
        // Recorded before the save so the check afterwards can show the link was kept and still
        // points where it did.
        const fs::path linkTarget = wasLink ? fs::read_symlink(kProjectFile) : fs::path();
        const std::string before = readText(kProjectFile);

        ProjectData data;
        ::testing::internal::CaptureStderr();
        // The result is ignored: some cases hold an unloadable file on purpose, and it is the
        // failed load that makes the next save keep a copy aside.
        data.load(kProjectFile);
        ::testing::internal::GetCapturedStderr();
        Project edited = sampleProject();
        edited.bpm = 143;
        data.setProject(edited);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        data.save(kProjectFile);
        const std::string told = ::testing::internal::GetCapturedStdout();
        const std::string log = ::testing::internal::GetCapturedStderr();
        ::umask(previousMask);

        if (c.line != nullptr) {
            // One line, which the logger may follow with where it was logged.
            EXPECT_THAT(log, HasSubstr(std::string(c.line) + "\n"));
            // The first and last "Impossible" are at the same position, so the refusal is logged
            // exactly once.
            EXPECT_EQ(log.find("Impossible"), log.rfind("Impossible")) << log;
            EXPECT_THAT(log, Not(HasSubstr("Erreur"))) << log;
        } else {
            EXPECT_THAT(log, Not(HasSubstr("Erreur"))) << log;
            EXPECT_THAT(log, Not(HasSubstr("Impossible"))) << log;
        }
        EXPECT_EQ(told,
                  c.keptAside == nullptr ? "" : std::string("Projet illisible conservé dans: ") + c.keptAside + "\n");
        if (c.keptAside != nullptr) {
            EXPECT_EQ(readText(c.keptAside), unloadable);
            // The copy aside carries the original file's 0600, not a mode from the umask.
            EXPECT_EQ(modeOf(c.keptAside), c.mode) << "the copy aside shows what the file kept private";
        }
        // Even a refused save leaves the edited project in memory.
        EXPECT_EQ(data.getProject().bpm, 143u) << "the project stays in memory";
        EXPECT_EQ(fs::is_symlink(kProjectFile), wasLink);
        if (wasLink) {
            EXPECT_EQ(fs::read_symlink(kProjectFile), linkTarget);
        }
        if (c.replaced != nullptr) {
            EXPECT_EQ(json::parse(readText(c.replaced)).at("bpm"), 143);
            EXPECT_EQ(modeOf(c.replaced), c.mode);
        } else {
            // A refused save leaves the write-protected file's text and mode as they were.
            EXPECT_EQ(readText(kProjectFile), before);
            EXPECT_EQ(modeOf(kProjectFile), c.mode);
        }
        EXPECT_EQ(temporaryFilesIn("."), 0u);
        if (fs::exists("synced")) {
            // A followed link writes its temporary file beside the target, so that folder is
            // checked for leftovers too.
            EXPECT_EQ(temporaryFilesIn("synced"), 0u);
        }
    }
}

// Saves of a child killed at random moments: whenever it died, the project
// file is whole, and the next start leaves no temporary file behind.
TEST_F(ProjectFileFixture, SavesKilledAtRandomPointsLeaveAWholeFileAndNothingAfterTheNextStart)
{
    // Sixty-four extra tracks, each with the full Lead preset, make each save longer, so more of
    // the random kill moments land inside a save.
    Project big = sampleProject();
    for (std::size_t track = 0; track < 64; ++track) {
        big.instruments.push_back(ProjectInstrument{.type = 0, .preset = libraryPreset("Lead"), .id = track});
    }
    // A braced list evaluates its elements left to right, so versions[0] is the text with bpm 97
    // and the lambda sets 61 only for versions[1]. The child alternates between exactly these two
    // tempi.
    const std::vector<std::string> versions = {ProjectFile::toJson(big).dump(4), [&] {
                                                   big.bpm = 61;
                                                   return ProjectFile::toJson(big).dump(4);
                                               }()};
    // The file starts whole, so a kill that lands before any rename still leaves a valid version.
    writeText(kProjectFile, versions[0]);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> microseconds(0, 3000);
    // Watches the folder for temporary files named after the project, so each round can wait until
    // the child has a save under way.
    TestSupport::SaveWatch watch(".", std::string(kProjectFile) + ".tmp-");
    ASSERT_TRUE(watch.ready());
    std::size_t leftovers = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Called before each fork, so the wait below is for this round's child.
        watch.forgetEarlier();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never returns to the test framework; it saves in a loop without keeping a copy
        // aside until it is killed.
        if (child == 0) {
            Project saved = big;
            for (std::uint32_t count = 0;; ++count) {
                saved.bpm = count % 2 == 0 ? 97 : 61;
                ProjectFile::save(saved, kProjectFile, false);
            }
        }
        // A moment chosen at random from the start of a save's temporary file on.
        EXPECT_TRUE(watch.waitForFile(30s));
        ::usleep(static_cast<useconds_t>(microseconds(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        // Reaping the child makes sure it has stopped before the file is read, and leaves no
        // zombie.
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        const std::string text = readText(kProjectFile);
        // Whatever moment the kill hit, the file must be one whole version, never a mix or a
        // truncation.
        EXPECT_TRUE(text == versions[0] || text == versions[1]) << "a torn project file of " << text.size() << " bytes";
        // Temporary files left by the kill are counted before the load, which must then remove
        // them.
        leftovers += temporaryFilesIn(".");
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(ProjectFile::load(kProjectFile).has_value());
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(temporaryFilesIn("."), 0u);
    }
    // The number of leftovers is recorded as a test property in gtest's report, since how often a
    // kill leaves one varies from run to run.
    RecordProperty("temporary_files_left_by_kills", static_cast<int>(leftovers));
}

} // namespace
