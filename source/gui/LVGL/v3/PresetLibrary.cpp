#include "gui/LVGL/v3/PresetLibrary.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <tuple>

#include <nlohmann/json.hpp>

#include "common/PresetFolder.hpp"
#include "gui/LVGL/v3/PresetReader.hpp"

namespace GUI::V3 {

PresetLibrary* PresetLibrary::getInstance()
{
    static PresetLibrary* const instance = new PresetLibrary();
    return instance;
}

std::string PresetLibrary::findPresetsDirectory()
{
    return Common::findPresetFolder().value_or("presets").string();
}

bool PresetLibrary::loadFromDirectory(const std::string& directory)
{
    presets.clear();
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error)) {
        return false;
    }
    std::filesystem::directory_iterator entries(directory, error);
    // An error while advancing ends the walk; what was read so far is kept.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        // Only what the engine would load is listed, so every choice can sound.
        if (Common::checkPresetFile(entries->path(), directory).status != Common::PresetFileStatus::Accepted) {
            continue;
        }
        Preset preset;
        if (readPresetFile(entries->path().string(), preset)) {
            presets.push_back(std::move(preset));
        }
    }
    std::sort(presets.begin(), presets.end(), [](const Preset& a, const Preset& b) {
        return std::tie(a.name, a.fileName) < std::tie(b.name, b.fileName);
    });
    return !presets.empty();
}

const Preset* PresetLibrary::findByName(const std::string& name) const
{
    const auto found = std::find_if(presets.begin(), presets.end(), [&name](const Preset& preset) {
        return preset.name == name;
    });
    return found != presets.end() ? &*found : nullptr;
}

std::vector<std::string> PresetLibrary::getPresetNames() const
{
    std::vector<std::string> names;
    names.reserve(presets.size());
    for (const Preset& preset : presets) {
        names.push_back(preset.name);
    }
    return names;
}

bool PresetLibrary::readPresetFile(const std::string& path, Preset& out)
{
    std::ifstream stream(path);
    if (!stream) {
        return false;
    }
    const nlohmann::json document = nlohmann::json::parse(stream, nullptr, false);
    if (document.is_discarded()) {
        return false;
    }
    try {
        out = PresetReader::fromPresetFile(document, std::filesystem::path(path).filename().string());
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    return true;
}

} // namespace GUI::V3
