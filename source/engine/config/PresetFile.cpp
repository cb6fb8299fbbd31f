/*
 * Turns a path from a message into a canonical preset file by mapping each status of
 * Common::checkPresetFile to a path or an exception.
 */
#include "engine/config/PresetFile.hpp"

#include <stdexcept>

#include "common/PresetFolder.hpp"
#include "engine/config/ParseError.hpp"

namespace Engine::Config {

namespace fs = std::filesystem;

fs::path resolvePresetFile(const std::string& path, const fs::path& presetFolder)
{
    auto check = Common::checkPresetFile(path, presetFolder);
    switch (check.status) {
    case Common::PresetFileStatus::Accepted:
        return std::move(check.canonicalFile);
    case Common::PresetFileStatus::NoFolder:
        throw std::runtime_error("Preset folder not found: " + presetFolder.string());
    case Common::PresetFileStatus::NoFile:
        // ParseError here gives the caller the same message a failed read would.
        throw ParseError("Could not open file: " + path);
    case Common::PresetFileStatus::NotAPreset:
        // Falls through to the runtime_error after the switch.
        break;
    }
    throw std::runtime_error("Not a preset file of " + presetFolder.string() + ": " + path);
}

fs::path resolvePresetFile(const std::string& path)
{
    const auto folder = Common::findPresetFolder();
    // With no folder found, the path is refused before any check.
    if (!folder) {
        throw std::runtime_error("No preset folder for: " + path);
    }
    return resolvePresetFile(path, *folder);
}

} // namespace Engine::Config
