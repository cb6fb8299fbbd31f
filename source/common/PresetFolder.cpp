/*
 * Locates a presets folder near a base path and checks that a file is a JSON preset lying directly
 * in that folder. Both use std::filesystem with error codes, so a failure becomes an empty result
 * or a status instead of an exception.
 */
#include "common/PresetFolder.hpp"

#include <array>
#include <system_error>

namespace Common {

std::optional<std::filesystem::path> findPresetFolder(const std::filesystem::path& base)
{
    // Tried in this order: base/presets, then one and two levels up. The first existing directory
    // wins, and an empty base searches from the working directory.
    static const std::array<std::filesystem::path, 3> candidates = {
        std::filesystem::path("presets"),
        std::filesystem::path("..") / "presets",
        std::filesystem::path("..") / ".." / "presets",
    };
    for (const auto& candidate : candidates) {
        const std::filesystem::path folder = base.empty() ? candidate : base / candidate;
        std::error_code error;
        if (std::filesystem::is_directory(folder, error)) {
            return folder;
        }
    }
    return std::nullopt;
}

} // namespace Common

namespace Common {

PresetFileCheck checkPresetFile(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    std::error_code error;
    // Canonical paths resolve symlinks and dot segments, so a file reached through ../ or through
    // a link to somewhere else fails the parent comparison below.
    const auto canonicalFolder = std::filesystem::canonical(folder, error);
    if (error) {
        return {PresetFileStatus::NoFolder, {}};
    }
    auto canonicalFile = std::filesystem::canonical(file, error);
    if (error) {
        return {PresetFileStatus::NoFile, {}};
    }
    const bool regular = std::filesystem::is_regular_file(canonicalFile, error) && !error;
    if (!regular || canonicalFile.extension() != ".json" || canonicalFile.parent_path() != canonicalFolder) {
        return {PresetFileStatus::NotAPreset, {}};
    }
    return {PresetFileStatus::Accepted, std::move(canonicalFile)};
}

} // namespace Common
