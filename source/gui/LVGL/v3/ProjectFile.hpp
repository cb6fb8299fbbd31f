#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "gui/LVGL/v3/Project.hpp"

namespace GUI::V3 {

// The project's file in the working directory: loaded at start, saved on "s".
inline constexpr const char* kProjectFileName = "project_save.json";

// The most patterns and tracks (instruments) a project file may hold. Every
// pattern gets a sequence for every track once loaded, so without a bound a
// file of a megabyte could ask for billions of sequences.
inline constexpr std::size_t kMaxProjectPatterns = 256;
inline constexpr std::size_t kMaxProjectTracks = 256;

// The largest project file read. The 8 patterns the interface offers, with
// every circle and subdivision of every track holding the most notes, take
// 14 MB for the 5 shipped presets' tracks and 30 MB for 11 tracks; a larger
// file is refused before it is read, and one at the limit loads in a
// fraction of a second.
inline constexpr std::size_t kProjectFileLimit = 32UL * 1024 * 1024;

// What the line of a save refused for a write-protected file gives as reason.
inline constexpr const char* kWriteProtected = "write-protected";

// The project as one JSON file. Each track's preset is stored whole; on load it
// is matched against the preset library first, so a preset file that changed
// since the save wins over the stored copy, and the saved values are put back
// on top. Nothing here ever leaves a half-written project file behind.
class ProjectFile {
public:
    static nlohmann::json toJson(const Project& project);
    static nlohmann::json toJson(const Preset& preset);

    // Every key the writer writes inside "patterns" and "instruments" is
    // required, every number must fit its field, and neither array may be
    // longer than its bound above; anything else throws
    // nlohmann::json::exception. Rescans the preset library before the
    // instruments are read.
    static Project fromJson(const nlohmann::json& root);

    // Reads and converts the file; logs and gives nothing on any failure.
    // Loaded once at start, it first removes what saves of a killed copy left
    // (removeAbandonedSaves).
    static std::optional<Project> load(const std::string& path);

    // Removes the temporary files of saves of `path` that a killed copy of
    // the program left, beside `path` and beside the file it links to.
    static void removeAbandonedSaves(const std::string& path);

    // The last step of a save: renames `from` over `to`, or sets `error`.
    using RenameFile
        = void (*)(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);
    static void renameOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

    // Writes a new file under a unique temporary name beside `path` (never
    // through a link or anything already there), flushes it, then renames it
    // over `path` with `renameFile` (tests hand in one that fails) and flushes
    // the folder. The new file keeps the mode of the one it replaces. When
    // `path` is the user's own link to a regular file of the user's, all of
    // this happens beside that file, which is replaced, and the link stays.
    // A write-protected file is not replaced: the line says so. With
    // `copyOldFileAside` a regular file at `path` is first copied, made the
    // same way, to the first free name of path + ".bak", ".bak.2", ".bak.3"...,
    // so that no earlier copy is replaced and at every moment a complete
    // project file is at `path`. Any failure is logged with the system's
    // reason, leaves `path` and every earlier copy as they were, removes the
    // temporary files and gives false; the log names `path`.
    static bool save(const Project& project, const std::string& path, bool copyOldFileAside,
                     RenameFile renameFile = &ProjectFile::renameOver);
};

} // namespace GUI::V3
