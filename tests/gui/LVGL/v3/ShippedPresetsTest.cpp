#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "engine/config/InstrumentConfig.hpp"
#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/PresetLibrary.hpp"

// The presets the program ships are read by both halves: the preset library
// reads their descriptors, the engine their modules and connections. These
// tests hold every shipped file to the rules both readers and the instrument
// builder rely on.

using namespace GUI::V3;
using Engine::Config::InstrumentConfig;
using Engine::Config::ParamValue;
namespace fs = std::filesystem;

namespace {

const fs::path kPresetFolder = fs::path(QV_SOURCE_DIR) / "presets";

// The synth editor's parameter area, and the sizes of what it places there.
constexpr int kAreaWidth = GUI::CONTENT_WIDTH - GUI::SIDEBAR_WIDTH;
constexpr int kAreaHeight = GUI::CONTENT_HEIGHT - GUI::TOP_BAR_HEIGHT;
constexpr int kEnvelopePanelWidth = 300;
constexpr int kEnvelopePanelHeight = 208;
constexpr int kKnobSize = 50;
constexpr int kCaptionHeight = 20;

std::vector<fs::path> shippedFiles()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kPresetFolder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

const std::vector<Preset>& catalogue()
{
    PresetLibrary::getInstance()->loadFromDirectory(kPresetFolder.string());
    return PresetLibrary::getInstance()->getPresets();
}

// The value type each module parameter is applied with: the builder never
// converts, so a double parameter written as an integer would be ignored.
enum class Kind { Double, Waveform, FilterType };

const std::map<std::string, std::map<std::string, Kind>>& parameterKinds()
{
    static const std::map<std::string, std::map<std::string, Kind>> kinds = {
        {"adsr",
         {{"attack", Kind::Double}, {"decay", Kind::Double}, {"sustain", Kind::Double}, {"release", Kind::Double}}},
        {"envelope",
         {{"attack", Kind::Double}, {"decay", Kind::Double}, {"sustain", Kind::Double}, {"release", Kind::Double}}},
        {"filter",
         {{"type", Kind::FilterType},
          {"cutoff", Kind::Double},
          {"resonance", Kind::Double},
          {"envamount", Kind::Double}}},
        {"oscillator", {{"waveform", Kind::Waveform}, {"pitch", Kind::Double}}},
        {"instrument_audio_out", {}},
    };
    return kinds;
}

bool holdsText(const ParamValue& value, const std::set<std::string>& allowed)
{
    const auto* text = std::get_if<std::string>(&value);
    return text != nullptr && allowed.count(*text) == 1;
}

TEST(ShippedPresetsTest, AtLeastFivePresetsAreListedUnderDistinctNames)
{
    const std::vector<Preset>& presets = catalogue();
    EXPECT_GE(shippedFiles().size(), 5u);
    EXPECT_EQ(presets.size(), shippedFiles().size()) << "a shipped preset was refused by the preset library";
    std::set<std::string> names;
    for (const Preset& preset : presets) {
        EXPECT_TRUE(names.insert(preset.name).second) << "two presets are named " << preset.name;
    }
}

TEST(ShippedPresetsTest, TheEngineReadsEveryPresetAsAnInstrument)
{
    std::vector<std::string> everyModuleName;
    for (const fs::path& file : shippedFiles()) {
        SCOPED_TRACE(file.filename().string());
        InstrumentConfig config;
        ASSERT_NO_THROW(config = Engine::Config::loadInstrumentConfig(file));
        ASSERT_FALSE(config.modules.empty());

        // Voices render the file's modules last to first, and read their block
        // from the first module whose name holds "instrument_audio_out".
        EXPECT_EQ(config.modules.front().type, "instrument_audio_out");
        EXPECT_NE(config.modules.front().name.find("instrument_audio_out"), std::string::npos);

        // The engine finds a module to remove by the decimal id in its name,
        // so the names it composes from these must hold no other digits.
        const auto hasDigit = [](const std::string& text) {
            return std::any_of(text.begin(), text.end(), [](unsigned char c) {
                return std::isdigit(c) != 0;
            });
        };
        EXPECT_FALSE(hasDigit(config.name)) << config.name;

        std::map<std::string, std::size_t> position;
        for (std::size_t i = 0; i < config.modules.size(); ++i) {
            const auto& module = config.modules[i];
            position[module.name] = i;
            EXPECT_FALSE(hasDigit(module.name)) << module.name;
            everyModuleName.push_back(module.name);
            ASSERT_EQ(parameterKinds().count(module.type), 1u) << "unexpected module type " << module.type;
            const auto& kinds = parameterKinds().at(module.type);
            for (const auto& [name, value] : module.params) {
                SCOPED_TRACE(module.name + "." + name);
                ASSERT_EQ(kinds.count(name), 1u) << "the module has no such parameter";
                switch (kinds.at(name)) {
                case Kind::Double:
                    EXPECT_TRUE(std::holds_alternative<double>(value)) << "write the number with a fraction";
                    break;
                case Kind::Waveform:
                    EXPECT_TRUE(holdsText(value, {"sine", "square", "triangle", "sawtooth", "noise"}));
                    break;
                case Kind::FilterType:
                    EXPECT_TRUE(holdsText(value, {"lowpass", "highpass", "bandpass"}));
                    break;
                }
            }
        }

        // Connections name modules exactly, and each signal is made before it
        // is used: a source stands later in the file than its destination.
        for (const auto& connection : config.connections) {
            SCOPED_TRACE(connection.fromModule + " -> " + connection.toModule);
            ASSERT_EQ(position.count(connection.fromModule), 1u);
            ASSERT_EQ(position.count(connection.toModule), 1u);
            EXPECT_GT(position[connection.fromModule], position[connection.toModule]);
        }
    }

    // Modules are found by a part of their name, and "ModuleUpdated" reaches
    // every module whose name holds the text: no name may hold another.
    for (const std::string& name : everyModuleName) {
        for (const std::string& other : everyModuleName) {
            if (&name != &other) {
                EXPECT_EQ(other.find(name), std::string::npos) << name << " is part of " << other;
            }
        }
    }
}

TEST(ShippedPresetsTest, DescriptorsNameEngineModulesAndFitTheParameterArea)
{
    std::map<std::string, std::set<std::string>> engineModules;
    for (const fs::path& file : shippedFiles()) {
        for (const auto& module : Engine::Config::loadInstrumentConfig(file).modules) {
            engineModules[file.filename().string()].insert(module.name);
        }
    }
    for (const Preset& preset : catalogue()) {
        SCOPED_TRACE(preset.name);
        std::set<std::size_t> kinds;
        for (const PresetModule& module : preset.modules) {
            EXPECT_EQ(engineModules[preset.fileName].count(module.name), 1u) << module.name << " is no module";
            for (const PresetParameter& parameter : module.params) {
                SCOPED_TRACE(module.name + "." + parameterKey(parameter));
                kinds.insert(parameter.index());
                if (const auto* select = std::get_if<PresetSelectParameter>(&parameter)) {
                    EXPECT_NE(std::find(select->options.begin(), select->options.end(), select->value),
                              select->options.end());
                    EXPECT_TRUE(select->x >= 0 && select->x < kAreaWidth && select->y >= kCaptionHeight
                                && select->y < kAreaHeight);
                } else if (const auto* knob = std::get_if<PresetKnobParameter>(&parameter)) {
                    EXPECT_LT(knob->min, knob->max);
                    EXPECT_TRUE(knob->min <= knob->value && knob->value <= knob->max);
                    EXPECT_TRUE(knob->min <= knob->defaultValue && knob->defaultValue <= knob->max);
                    EXPECT_TRUE(knob->x >= 0 && knob->x + kKnobSize <= kAreaWidth && knob->y >= 0
                                && knob->y + kKnobSize + kCaptionHeight <= kAreaHeight);
                } else if (const auto* envelope = std::get_if<PresetADSRParameter>(&parameter)) {
                    // The editor shows hundredths: 0 to 200 for times, 0 to 100 for the level.
                    for (double time : {envelope->attack, envelope->decay, envelope->release}) {
                        EXPECT_TRUE(time >= 0.0 && time <= 2.0) << time;
                    }
                    EXPECT_TRUE(envelope->sustain >= 0.0 && envelope->sustain <= 1.0);
                    for (double value : {envelope->attack, envelope->decay, envelope->sustain, envelope->release}) {
                        EXPECT_NEAR(value * 100.0, std::round(value * 100.0), 1e-9) << "not whole hundredths";
                    }
                    EXPECT_TRUE(envelope->x >= 0 && envelope->x + kEnvelopePanelWidth <= kAreaWidth && envelope->y >= 0
                                && envelope->y + kEnvelopePanelHeight <= kAreaHeight);
                } else {
                    ADD_FAILURE() << "a descriptor of no kind";
                }
            }
        }
        EXPECT_EQ(kinds, (std::set<std::size_t>{1, 2, 3})) << "each preset offers a selector, a knob and an envelope";
    }
}

} // namespace
