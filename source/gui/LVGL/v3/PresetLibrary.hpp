#pragma once

#include <map>
#include <string>
#include <vector>

#include "gui/LVGL/v3/Preset.hpp"

namespace GUI::V3 {

// The catalogue of the presets in the preset folder, sorted by name (equal
// names by file name). Every scan replaces the catalogue whole; tracks hold
// copies of its records, so a rescan leaves their presets alone, but pointers
// into the catalogue do not survive it. GUI thread only.
class PresetLibrary {
public:
    // Made empty on first call and never freed.
    static PresetLibrary* getInstance();

    // "presets", "../presets" or "../../presets", whichever is a directory
    // first; "presets" when none is.
    static std::string findPresetsDirectory();

    // Reads every file of `directory` that the engine accepts as a preset file
    // (Common::checkPresetFile). Entries that cannot be read are skipped; a
    // file refused by the reader is skipped with a yellow line naming it and
    // the reason, told once while it stays refused for that reason. True when
    // at least one preset was read.
    bool loadFromDirectory(const std::string& directory);

    // The first catalogue preset of that name, or null.
    const Preset* findByName(const std::string& name) const;
    std::vector<std::string> getPresetNames() const;
    const std::vector<Preset>& getPresets() const { return presets; }

    // Reads one preset file into `out`. False, with `out` untouched, when the
    // file cannot be opened or parsed, or holds a value of the wrong type.
    static bool readPresetFile(const std::string& path, Preset& out);
    // The same, with `refusal` saying why a file was refused.
    static bool readPresetFile(const std::string& path, Preset& out, std::string& refusal);

private:
    PresetLibrary() = default;

    void tellRefusal(const std::string& path, const std::string& refusal) const;

    std::vector<Preset> presets;
    // The files the last scan refused, each with its reason.
    std::map<std::string, std::string> toldRefusals;
};

} // namespace GUI::V3
