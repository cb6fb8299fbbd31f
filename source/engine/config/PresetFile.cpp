#include "engine/config/PresetFile.hpp"

#include <stdexcept>
#include <system_error>

#include "common/PresetFolder.hpp"
#include "engine/config/ParseError.hpp"

namespace Engine::Config {

namespace fs = std::filesystem;

fs::path resolvePresetFile(const std::string& path, const fs::path& presetFolder)
{
    std::error_code error;
    const auto folder = fs::canonical(presetFolder, error);
    if (error)
        throw std::runtime_error("Preset folder not found: " + presetFolder.string());
    const auto file = fs::canonical(path, error);
    if (error)
        throw ParseError("Could not open file: " + path);
    const bool regular = fs::is_regular_file(file, error) && !error;
    if (!regular || file.extension() != ".json" || file.parent_path() != folder)
        throw std::runtime_error("Not a preset file of " + folder.string() + ": " + path);
    return file;
}

fs::path resolvePresetFile(const std::string& path)
{
    const auto folder = Common::findPresetFolder();
    if (!folder)
        throw std::runtime_error("No preset folder for: " + path);
    return resolvePresetFile(path, *folder);
}

} // namespace Engine::Config
