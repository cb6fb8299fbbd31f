#pragma once

#include <filesystem>
#include <string>

namespace Engine::Config {

// The file an "instr_path" message names, accepted only when it resolves
// (canonical form, links followed) to a regular ".json" file directly inside
// the preset folder. A path that does not resolve throws the reader's
// ParseError "Could not open file: <path>"; anything else std::runtime_error.
// The path comes from another process, so nothing outside that folder is read.
std::filesystem::path resolvePresetFile(const std::string& path, const std::filesystem::path& presetFolder);

// The same against the preset folder that the preset library finds; throws
// when there is none.
std::filesystem::path resolvePresetFile(const std::string& path);

} // namespace Engine::Config
