#pragma once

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
    // (Common::checkPresetFile). Files and entries that cannot be read are skipped. True when at least one preset was
    // read.
    bool loadFromDirectory(const std::string& directory);

    // The first catalogue preset of that name, or null.
    const Preset* findByName(const std::string& name) const;
    std::vector<std::string> getPresetNames() const;
    const std::vector<Preset>& getPresets() const { return presets; }

    // Reads one preset file into `out`. False, with `out` untouched, when the
    // file cannot be opened or parsed, or holds a value of the wrong type.
    static bool readPresetFile(const std::string& path, Preset& out);

private:
    PresetLibrary() = default;

    std::vector<Preset> presets;
};

} // namespace GUI::V3
