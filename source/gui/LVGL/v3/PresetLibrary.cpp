/*
 * Keeps one process-wide catalogue of presets read from a folder. loadFromDirectory clears it and
 * walks the folder. Each entry Common::checkPresetFile accepts goes to readPresetFile, which reads
 * it within kPresetFileLimit, parses it with the bounded JSON parser and converts it with
 * PresetReader. What was read is then sorted. Refusals are remembered per path between scans, so a
 * file's console warning repeats only when its reason changes.
 */
#include "gui/LVGL/v3/PresetLibrary.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/BoundedJson.hpp"
#include "common/Console.hpp"
#include "common/PresetFileLimit.hpp"
#include "common/PresetFolder.hpp"
#include "common/RegularFile.hpp"
#include "gui/LVGL/v3/PresetReader.hpp"

namespace GUI::V3 {

PresetLibrary* PresetLibrary::getInstance()
{
    // Created on the first call, which C++ makes thread-safe for a function-local static, and
    // never deleted.
    static PresetLibrary* const instance = new PresetLibrary();
    return instance;
}

std::string PresetLibrary::findPresetsDirectory()
{
    // Falls back to the relative name "presets" when Common::findPresetFolder finds nothing.
    return Common::findPresetFolder().value_or("presets").string();
}

bool PresetLibrary::loadFromDirectory(const std::string& directory)
{
    // The catalogue is cleared first, so a missing directory leaves it empty and returns false,
    // with toldRefusals kept from the last scan.
    presets.clear();
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error)) {
        return false;
    }
    // Filled locally and swapped in after the walk, so tellRefusal compares against the previous
    // scan during this one; a file that now reads, or is gone, drops out.
    std::map<std::string, std::string> refusals;
    // An error opening the directory leaves error set, so the loop does not run.
    std::filesystem::directory_iterator entries(directory, error);
    // An error while advancing ends the walk; what was read so far is kept.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        // Only what the engine would load is listed, so every choice can sound.
        if (Common::checkPresetFile(entries->path(), directory).status != Common::PresetFileStatus::Accepted) {
            continue;
        }
        const std::string path = entries->path().string();
        Preset preset;
        std::string refusal;
        if (readPresetFile(path, preset, refusal)) {
            presets.push_back(std::move(preset));
        } else {
            tellRefusal(path, refusal);
            refusals.emplace(path, std::move(refusal));
        }
    }
    toldRefusals = std::move(refusals);
    // Sorted by display name, then by file name, so the order does not depend on directory order.
    std::sort(presets.begin(), presets.end(), [](const Preset& a, const Preset& b) {
        return std::tie(a.name, a.fileName) < std::tie(b.name, b.fileName);
    });
    return !presets.empty();
}

const Preset* PresetLibrary::findByName(const std::string& name) const
{
    // Linear search; among equal names the first in sort order, the smallest file name, is
    // returned.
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
    std::string ignored;
    return readPresetFile(path, out, ignored);
}

bool PresetLibrary::readPresetFile(const std::string& path, Preset& out, std::string& refusal)
{
    Common::RegularFile file(path);
    std::string text;
    // A file that cannot be opened, or whose read within kPresetFileLimit fails, is refused with
    // RegularFile's reason.
    if (!file.isOpen() || !file.readAll(text, Common::kPresetFileLimit)) {
        refusal = file.reason();
        return false;
    }
    // Parse and type errors surface as nlohmann::json exceptions, whose message becomes the
    // refusal. out is assigned only after fromPresetFile returns.
    try {
        const nlohmann::json document = Common::parseBoundedJson(text);
        out = PresetReader::fromPresetFile(document, std::filesystem::path(path).filename().string());
    } catch (const nlohmann::json::exception& error) {
        refusal = error.what();
        return false;
    }
    return true;
}

// Every scan reads the folder again: a file refused for the same reason as
// at the scan before is not told twice.
void PresetLibrary::tellRefusal(const std::string& path, const std::string& refusal) const
{
    const auto told = toldRefusals.find(path);
    // Warns when the path was not refused at the last scan, or was refused then for another
    // reason.
    if (told == toldRefusals.end() || told->second != refusal) {
        Common::Console::warning("Preset file refused: ", path, ": ", refusal);
    }
}

} // namespace GUI::V3
