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

} // namespace Common
