/*
 * Checks how PresetLibrary builds its catalogue from a folder of JSON preset files and how
 * PresetReader turns a preset document into typed parameters. Each fixture test writes files into
 * a temporary folder named after the process id, then scans it through the PresetLibrary
 * singleton, so every scan replaces whatever an earlier test loaded. The library tests cover which
 * files are listed, their order, lookup by name, and how refused files are reported. The
 * PresetReader tests go through fromPresetFile, fromStoredCopy and moduleValuesFromJson with small
 * in-memory documents. They cover how descriptors combine with a module's current values, how
 * values are clamped, and the size bounds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/LVGL/v3/PresetLibrary.hpp"
#include "gui/LVGL/v3/PresetReader.hpp"
#include "support/FifoDeadline.hpp"

using namespace GUI::V3;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

class PresetFolderFixture : public ::testing::Test {
protected:
    // The process id in the name keeps two runs of this binary from sharing or deleting each
    // other's folder.
    fs::path folder = fs::temp_directory_path() / ("qv-preset-library-" + std::to_string(::getpid()));

    void SetUp() override
    {
        // Removing first clears files a run that stopped before TearDown left behind, so they
        // cannot show up in this test's scan.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    void write(const fs::path& relative, const std::string& text)
    {
        // Parent folders are made first so a relative path such as "sub/inner.json" can be
        // written.
        fs::create_directories((folder / relative).parent_path());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before any scan reads it.
        std::ofstream(folder / relative) << text;
    }
    void write(const fs::path& relative, const json& document) { write(relative, document.dump()); }
    // A string literal would match both the std::string and the json overloads, which is
    // ambiguous. This overload sends it to the text writer, so it is written as raw text, not as
    // an encoded JSON string.
    void write(const fs::path& relative, const char* text) { write(relative, std::string(text)); }

    // Every call reloads the same singleton from the folder and returns it. A test that scans
    // twice therefore sees only the second result.
    PresetLibrary& scan()
    {
        PresetLibrary& library = *PresetLibrary::getInstance();
        library.loadFromDirectory(folder.string());
        return library;
    }
};

// The smallest preset the library accepts with a parameter: module "osc" holding one knob "pitch",
// with nothing else given.
json knobPreset(const std::string& name)
{
    return json{{"name", name}, {"params", {{"osc", {{"pitch", {{"type", "knob"}}}}}}}};
}

// Presets sort by name, and ties are broken by file name, so the two "Same" files come out as
// c.json then d.json. A file without a "name" is listed under its file name. findByName gives the
// first match in that order.
TEST_F(PresetFolderFixture, ListsPresetsByNameThenFileName)
{
    write("a.json", knobPreset("Zeta"));
    write("b.json", knobPreset("Alpha"));
    write("d.json", knobPreset("Same"));
    write("c.json", knobPreset("Same"));
    write("only-params.json", json{{"params", json::object()}});

    PresetLibrary& library = scan();

    EXPECT_THAT(library.getPresetNames(), ElementsAre("Alpha", "Same", "Same", "Zeta", "only-params.json"));
    EXPECT_EQ(library.getPresets()[1].fileName, "c.json");
    EXPECT_EQ(library.getPresets()[2].fileName, "d.json");
    ASSERT_NE(library.findByName("Same"), nullptr);
    EXPECT_EQ(library.findByName("Same")->fileName, "c.json");
    EXPECT_EQ(library.findByName("Missing"), nullptr);
    EXPECT_EQ(library.findByName("only-params.json")->fileName, "only-params.json");
}

// Only regular files directly in the folder with the lower-case ".json" extension are read. A
// directory whose name ends in .json is skipped, and so are upper-case extensions, other
// extensions and subfolders.
TEST_F(PresetFolderFixture, ReadsOnlyJsonFilesDirectlyInTheFolder)
{
    write("kept.json", knobPreset("Kept"));
    write("upper.JSON", knobPreset("Upper"));
    write("notes.txt", knobPreset("Text"));
    write("sub/inner.json", knobPreset("Inner"));
    fs::create_directories(folder / "folder.json");

    EXPECT_THAT(scan().getPresetNames(), ElementsAre("Kept"));
}

// A link whose target is outside the folder is left out, and so is a dangling link. A link to a
// file inside the folder is listed under the link's own name. The two "Kept" entries tie on name,
// so "inside-link.json" sorts before "kept.json".
TEST_F(PresetFolderFixture, ListsOnlyWhatTheEngineWouldLoad)
{
    const fs::path outside = folder.parent_path() / ("qv-preset-outside-" + std::to_string(::getpid()) + ".json");
    std::ofstream(outside) << knobPreset("Outside").dump();
    write("kept.json", knobPreset("Kept"));
    fs::create_symlink(outside, folder / "outside-link.json");
    fs::create_symlink(folder / "kept.json", folder / "inside-link.json");
    fs::create_symlink(folder / "absent.json", folder / "dangling.json");

    PresetLibrary& library = scan();
    // The outside file is not under the folder, so TearDown would not remove it.
    fs::remove(outside);

    EXPECT_THAT(library.getPresetNames(), ElementsAre("Kept", "Kept"));
    EXPECT_EQ(library.getPresets()[0].fileName, "inside-link.json");
    EXPECT_EQ(library.getPresets()[1].fileName, "kept.json");
}

// Each refused document is wrong in a different way: truncated, holding a comment, a name or key
// that is not text, a descriptor that is not an object, a type or caption that is not text, a
// place that is text or does not fit an int, a limit that is text or null. Only "good.json"
// remains.
TEST_F(PresetFolderFixture, SkipsFilesThatDoNotParseOrHoldWrongTypes)
{
    write("good.json", knobPreset("Good"));
    const std::vector<std::string> refused = {
        R"({"name": "Broken", )",
        R"({"name": "Comment" /* no */})",
        R"({"name": 5})",
        R"({"name": "Descriptor number", "params": {"osc": {"pitch": 5}}})",
        R"({"name": "Type number", "params": {"osc": {"pitch": {"type": 3}}}})",
        R"({"name": "Caption number", "params": {"osc": {"pitch": {"type": "knob", "name": 1}}}})",
        R"({"name": "X text", "params": {"osc": {"pitch": {"type": "knob", "x": "left"}}}})",
        R"({"name": "X beyond int", "params": {"osc": {"pitch": {"type": "knob", "x": 1e12}}}})",
        R"({"name": "Min text", "params": {"osc": {"pitch": {"type": "knob", "min": "low"}}}})",
        R"({"name": "Max null", "params": {"osc": {"pitch": {"type": "knob", "max": null}}}})",
        R"({"name": "Key number", "modules": [{"name": "osc", "parameters": [{"key": 4, "value": 1}]}]})",
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        write("refused" + std::to_string(i) + ".json", refused[i]);
    }

    PresetLibrary& library = scan();

    EXPECT_THAT(library.getPresetNames(), ElementsAre("Good"));
    Preset untouched{.fileName = "keep", .name = "keep", .modules = {}};
    // refused3 is the case whose descriptor is a number. A refused read and a missing file both
    // return false and leave the Preset given to them as it was.
    EXPECT_FALSE(PresetLibrary::readPresetFile((folder / "refused3.json").string(), untouched));
    EXPECT_FALSE(PresetLibrary::readPresetFile((folder / "absent.json").string(), untouched));
    EXPECT_EQ(untouched.name, "keep");
}

// Each refused file writes one stderr line: a yellow ANSI prefix, the full path, then the reason.
// Scanning again with the same files and reasons writes nothing.
TEST_F(PresetFolderFixture, EachRefusedFileIsToldOnceWithItsReason)
{
    json tooManyKnobs = knobPreset("Knobs");
    for (int i = 0; i < 200; ++i) {
        // Together with "pitch" this gives the module 201 entries, which the message reports
        // against its limit of 128.
        tooManyKnobs["params"]["osc"]["k" + std::to_string(i)] = {{"type", "knob"}};
    }
    write("good.json", knobPreset("Good"));
    write("knobs.json", tooManyKnobs);
    // The 0xFF byte can never appear in valid UTF-8, so this file is refused for its encoding and
    // not for its JSON structure.
    write("utf8.json", std::string("{\"name\": \"bad \xff\"}"));
    write("value.json", R"({"name": "Value", "params": {"osc": {"pitch": {"type": "knob", "min": "low"}}}})");

    testing::internal::CaptureStderr();
    scan();
    const std::string first = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    PresetLibrary& library = scan();
    const std::string second = testing::internal::GetCapturedStderr();

    EXPECT_THAT(library.getPresetNames(), ElementsAre("Good"));
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 3) << first;
    for (const char* file : {"knobs.json", "utf8.json", "value.json"}) {
        EXPECT_THAT(first, HasSubstr("\033[33mPreset file refused: " + (folder / file).string() + ": "));
    }
    EXPECT_THAT(first, HasSubstr("holds 201 entries, more than 128"));
    EXPECT_THAT(first, HasSubstr("ill-formed UTF-8"));
    EXPECT_THAT(first, HasSubstr("type must be number, but is string"));
    EXPECT_EQ(second, "") << "a file still refused for the same reason is told once";
}

// A directory and a FIFO, both named like preset files, must make readPresetFile return false
// without blocking. The helper checks that the read comes back while nothing opens the FIFO for
// writing.
TEST_F(PresetFolderFixture, AFolderOrAFifoIsNotReadAndNeverWaitedFor)
{
    const fs::path directory = folder / "folder.json";
    const fs::path fifo = folder / "fifo.json";
    fs::create_directories(directory);
    // The FIFO is created with read and write permission for the owner only.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& path : {directory, fifo}) {
        SCOPED_TRACE(path);
        Preset untouched{.fileName = "keep", .name = "keep", .modules = {}};
        bool read = true;
        EXPECT_TRUE(TestSupport::returnsWithoutAWriter(path, [&] {
            read = PresetLibrary::readPresetFile(path.string(), untouched);
        }));
        EXPECT_FALSE(read);
        EXPECT_EQ(untouched.name, "keep");
    }
}

// Loading from a path that does not exist, or from a path that is a file, returns false. The first
// of these also empties the catalogue left by the earlier scan.
TEST_F(PresetFolderFixture, AMissingFolderEmptiesTheCatalogue)
{
    write("good.json", knobPreset("Good"));
    PresetLibrary& library = scan();
    ASSERT_EQ(library.getPresets().size(), 1u);

    EXPECT_FALSE(library.loadFromDirectory((folder / "absent").string()));
    EXPECT_TRUE(library.getPresets().empty());
    EXPECT_FALSE(library.loadFromDirectory((folder / "good.json").string()));
}

// "skipped" holds a number rather than an object, so it makes no module, and the other modules
// sort by name. "odd" (a type in the wrong case) and "zz" (no type) become empty parameters,
// variant index 0, and come first. The known kinds follow, ordered by key: "amount", then "wave".
TEST_F(PresetFolderFixture, ModulesSortByNameAndParametersByKeyWithUnknownKindsFirst)
{
    write("p.json", R"({"params": {
        "osc": {"wave": {"type": "select"}, "amount": {"type": "knob"}, "odd": {"type": "Knob"}, "zz": {}},
        "amp": {"env": {"type": "adsr"}},
        "skipped": 5
    }})");

    const std::vector<Preset>& presets = scan().getPresets();

    ASSERT_EQ(presets.size(), 1u);
    const Preset& preset = presets[0];
    EXPECT_EQ(preset.name, "p.json");
    ASSERT_EQ(preset.modules.size(), 2u);
    EXPECT_EQ(preset.modules[0].name, "amp");
    EXPECT_EQ(preset.modules[1].name, "osc");
    const auto& params = preset.modules[1].params;
    ASSERT_EQ(params.size(), 4u);
    EXPECT_EQ(params[0].index(), 0u);
    EXPECT_EQ(params[1].index(), 0u);
    EXPECT_EQ(parameterKey(params[2]), "amount");
    EXPECT_EQ(parameterKey(params[3]), "wave");
}

// One row of the descriptor table, read through readOne.
struct DescriptorCase {
    const char* name;
    json descriptor;
    json moduleValues; // the "params" of the module element named "m"; null: no element
    PresetParameter expected;
};

// Builds a document with module "m" holding a single parameter "k". When values are given, it adds
// a "modules" element named "m" so those values act as the current ones. at(0) throws if nothing
// was read.
PresetParameter readOne(const json& descriptor, const json& moduleValues)
{
    json document = {{"params", {{"m", {{"k", descriptor}}}}}};
    if (!moduleValues.is_null()) {
        document["modules"] = json::array({{{"name", "m"}, {"params", moduleValues}}});
    }
    const Preset preset = PresetReader::fromPresetFile(document, "f.json");
    return preset.modules.at(0).params.at(0);
}

// The rows trace the resolution rules. A knob's default, then its value, fall back to each other;
// min and max default to 0 and 1. A current value from the module replaces the value when it is a
// number, and 7 stays 7 here despite the max of 1. A select takes only a non-negative integer
// index within its options; otherwise it takes its own value, then the first option. Text is taken
// as it is, even when it is not among the options. Options that are not text are dropped. An
// envelope reads the module's flat attack to release values before its own, and "ADSR" in capitals
// is accepted where "Knob" is not. The y of 20.9 is cut to 20.
TEST(PresetReaderTest, ResolvesEachDescriptorAgainstTheModulesCurrentValues)
{
    const std::vector<std::string> waves = {"sine", "square"};
    const auto select = [&](std::string value) {
        return PresetSelectParameter{.name = "k", .key = "k", .x = 0, .y = 0, .options = waves, .value = value};
    };
    const auto knob = [](double min, double max, double defaultValue, double value) {
        return PresetKnobParameter{.name = "k",
                                   .key = "k",
                                   .x = 0,
                                   .y = 0,
                                   .min = min,
                                   .max = max,
                                   .defaultValue = defaultValue,
                                   .value = value};
    };
    const auto envelope = [](double a, double d, double s, double r) {
        return PresetADSRParameter{
            .name = "k", .key = "k", .x = 0, .y = 0, .attack = a, .decay = d, .sustain = s, .release = r};
    };
    const json selectDescriptor = {{"type", "select"}, {"options", waves}};
    json selectWithValue = selectDescriptor;
    selectWithValue["value"] = "square";

    const std::vector<DescriptorCase> cases = {
        {"knob without current value", {{"type", "knob"}, {"value", 0.3}}, nullptr, knob(0.0, 1.0, 0.3, 0.3)},
        {"knob with current value", {{"type", "knob"}, {"value", 0.3}}, {{"k", 0.8}}, knob(0.0, 1.0, 0.3, 0.8)},
        {"knob default before value",
         {{"type", "knob"}, {"min", -1}, {"max", 2}, {"default", 0.5}, {"value", 0.2}},
         nullptr,
         knob(-1.0, 2.0, 0.5, 0.2)},
        {"knob with integer current value", {{"type", "knob"}, {"default", 1}}, {{"k", 7}}, knob(0.0, 1.0, 1.0, 7.0)},
        {"knob ignores a text current value",
         {{"type", "knob"}, {"default", 0.4}},
         {{"k", "high"}},
         knob(0.0, 1.0, 0.4, 0.4)},
        {"knob ignores a text default", {{"type", "knob"}, {"default", "x"}}, nullptr, knob(0.0, 1.0, 0.0, 0.0)},
        {"select by index", selectDescriptor, {{"k", 1}}, select("square")},
        {"select index out of range takes its value", selectWithValue, {{"k", 5}}, select("square")},
        {"select index out of range takes the first option", selectDescriptor, {{"k", 5}}, select("sine")},
        {"select negative index", selectDescriptor, {{"k", -1}}, select("sine")},
        {"select float is no index", selectDescriptor, {{"k", 1.0}}, select("sine")},
        {"select boolean is no index", selectDescriptor, {{"k", true}}, select("sine")},
        {"select text not among the options", selectDescriptor, {{"k", "noise"}}, select("noise")},
        {"select text before its own value", selectWithValue, {{"k", "sine"}}, select("sine")},
        {"select drops options that are not text",
         {{"type", "select"}, {"options", {1, "a", nullptr, "b"}}},
         nullptr,
         PresetSelectParameter{.name = "k", .key = "k", .x = 0, .y = 0, .options = {"a", "b"}, .value = "a"}},
        {"select without options",
         {{"type", "select"}},
         nullptr,
         PresetSelectParameter{.name = "k", .key = "k", .x = 0, .y = 0, .options = {}, .value = ""}},
        {"envelope from the module's flat values, then its own",
         {{"type", "adsr"}, {"decay", 0.4}, {"release", 0.6}},
         {{"attack", 0.2}, {"release", 0.9}},
         envelope(0.2, 0.4, 0.0, 0.9)},
        {"envelope in capitals", {{"type", "ADSR"}, {"sustain", 1}}, nullptr, envelope(0.0, 0.0, 1.0, 0.0)},
        {"envelope under its own key is not read",
         {{"type", "adsr"}},
         {{"k", {{"attack", 0.5}}}},
         envelope(0.0, 0.0, 0.0, 0.0)},
        {"caption and place",
         {{"type", "knob"}, {"name", "Cutoff"}, {"x", 10}, {"y", 20.9}},
         nullptr,
         PresetKnobParameter{.name = "Cutoff", .key = "k", .x = 10, .y = 20}},
        {"type differing in case", {{"type", "Knob"}}, nullptr, std::monostate{}},
        {"type missing", json::object(), nullptr, std::monostate{}},
    };
    for (const DescriptorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readOne(c.descriptor, c.moduleValues), c.expected);
    }
}

// Each row goes through both fromPresetFile and fromStoredCopy and must read the same. A place is
// held to the screen, so x becomes 800 and y becomes 0. A knob keyed "pitch" is held to -24 to 24.
// A knob of another key is held to -100000 to 100000. Envelope times go to 0 to 60 and sustain to
// 0 to 1.
TEST(PresetReaderTest, FileValuesAreHeldToTheScreenAndToTheirParametersRange)
{
    struct Case {
        const char* name;
        std::string key;
        json descriptor;
        json moduleValues;
        PresetParameter expected;
    };
    const auto knob = [](std::string key, int x, int y, double min, double max, double defaultValue, double value) {
        return PresetKnobParameter{.name = key,
                                   .key = key,
                                   .x = x,
                                   .y = y,
                                   .min = min,
                                   .max = max,
                                   .defaultValue = defaultValue,
                                   .value = value};
    };
    const Case cases[] = {
        {"a place beyond the screen",
         "k",
         {{"type", "knob"}, {"x", 2147483647}, {"y", -2147483647}},
         nullptr,
         knob("k", 800, 0, 0.0, 1.0, 0.0, 0.0)},
        {"a pitch of 1e308",
         "pitch",
         {{"type", "knob"}, {"min", -1e308}, {"max", 1e308}},
         {{"pitch", 1e308}},
         knob("pitch", 0, 0, -24.0, 24.0, 0.0, 24.0)},
        {"a knob of no known parameter",
         "drive",
         {{"type", "knob"}, {"max", 1e300}, {"default", -1e300}},
         nullptr,
         knob("drive", 0, 0, 0.0, 100000.0, -100000.0, -100000.0)},
        {"an envelope beyond its ranges",
         "env",
         {{"type", "adsr"}},
         {{"attack", 1e308}, {"decay", -4}, {"sustain", 7}, {"release", 61}},
         PresetADSRParameter{
             .name = "env", .key = "env", .attack = 60.0, .decay = 0.0, .sustain = 1.0, .release = 60.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json document = {{"params", {{"m", {{c.key, c.descriptor}}}}}};
        if (!c.moduleValues.is_null()) {
            document["modules"] = json::array({{{"name", "m"}, {"params", c.moduleValues}}});
        }
        EXPECT_EQ(PresetReader::fromPresetFile(document, "f.json").modules.at(0).params.at(0), c.expected);
        EXPECT_EQ(PresetReader::fromStoredCopy(document).modules.at(0).params.at(0), c.expected);
    }
}

// 32 modules of 4 parameters load. A 33rd module, or a 129th parameter in one module, makes the
// reader throw json::out_of_range. fromStoredCopy refuses 2 modules of 10000 parameters the same
// way.
TEST(PresetReaderTest, APresetOfMoreModulesOrParametersThanTheBoundsIsRefused)
{
    const auto presetOf = [](int modules, int parametersEach) {
        json params = json::object();
        for (int m = 0; m < modules; ++m) {
            for (int p = 0; p < parametersEach; ++p) {
                params["m" + std::to_string(m)]["k" + std::to_string(p)] = {{"type", "knob"}};
            }
        }
        return json{{"params", params}};
    };
    EXPECT_NO_THROW(PresetReader::fromPresetFile(presetOf(32, 4), "f.json"));
    EXPECT_THROW(PresetReader::fromPresetFile(presetOf(33, 1), "f.json"), json::out_of_range);
    EXPECT_THROW(PresetReader::fromPresetFile(presetOf(1, 129), "f.json"), json::out_of_range);
    EXPECT_THROW(PresetReader::fromStoredCopy(presetOf(2, 10000)), json::out_of_range);
}

// Values are gathered from every "modules" element with the same name, and a later element wins:
// "cut" ends at 0.7 while "res" keeps 0.2 from the first. The older "parameters" array supplies
// values by key. Entries with an empty or missing key, or that are not objects, are skipped, and
// so are elements without a name. Only the "params" descriptors make modules, so there are two.
TEST(PresetReaderTest, GathersCurrentValuesFromEveryElementAndTheOlderForm)
{
    const json document = json::parse(R"({
        "modules": [
            {"name": "m", "params": {"cut": 0.1, "res": 0.2}},
            {"name": "m", "params": {"cut": 0.7}},
            {"name": "old", "parameters": [
                {"key": "cut", "value": 0.3},
                {"key": "env", "type": "adsr", "attack": 0.4},
                {"key": "", "value": 9},
                {"value": 9},
                "not an entry"
            ]},
            {"params": {"cut": 0.9}},
            {"name": "", "params": {"cut": 0.9}}
        ],
        "params": {
            "m": {"cut": {"type": "knob"}, "res": {"type": "knob"}},
            "old": {"cut": {"type": "knob"}, "env": {"type": "adsr"}}
        }
    })");

    const Preset preset = PresetReader::fromPresetFile(document, "f.json");

    ASSERT_EQ(preset.modules.size(), 2u);
    const auto knobValue = [&](std::size_t module, std::size_t parameter) {
        return std::get<PresetKnobParameter>(preset.modules[module].params[parameter]).value;
    };
    EXPECT_EQ(knobValue(0, 0), 0.7);
    EXPECT_EQ(knobValue(0, 1), 0.2);
    EXPECT_EQ(preset.modules[1].name, "old");
    EXPECT_EQ(knobValue(1, 0), 0.3);
    // The older form's envelope object sits under its own key, where an envelope
    // descriptor does not look.
    EXPECT_EQ(std::get<PresetADSRParameter>(preset.modules[1].params[1]).attack, 0.0);

    // In the older form, a key/value entry becomes a flat value. An entry that carries a type
    // becomes an object under its key, with its remaining fields and without key and type.
    EXPECT_EQ(PresetReader::moduleValuesFromJson(document["modules"][2]),
              json::parse(R"({"cut": 0.3, "env": {"attack": 0.4}})"));
}

} // namespace
