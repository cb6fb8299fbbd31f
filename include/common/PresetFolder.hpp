#pragma once

#include <filesystem>
#include <optional>

namespace Common {

// The folder that holds the preset files, shared by the engine and the GUI so
// that both halves read presets from the same place. The candidates are tried
// in order: "presets", "../presets", "../../presets", each relative to `base`
// (the working directory when `base` is empty). The first that is a directory
// is returned as `base` joined with the candidate, so a relative search gives a
// relative path. A candidate whose status cannot be read counts as absent; no
// file-system error escapes.
std::optional<std::filesystem::path> findPresetFolder(const std::filesystem::path& base = {});

enum class PresetFileStatus {
    Accepted,
    NoFolder, // the folder does not resolve
    NoFile, // the file does not resolve
    NotAPreset, // not a regular ".json" file directly inside the folder
};

struct PresetFileCheck {
    PresetFileStatus status;
    std::filesystem::path canonicalFile; // set when accepted
};

// Whether `file` is a preset file of `folder`: once resolved (canonical form,
// links followed) it must be a regular ".json" file directly inside the
// resolved folder. The engine loads only such files, and the preset library
// lists only such files, so everything listed can be loaded. No file-system
// error escapes.
PresetFileCheck checkPresetFile(const std::filesystem::path& file, const std::filesystem::path& folder);

} // namespace Common
