#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "gui/LVGL/v3/Preset.hpp"

namespace GUI::V3 {

// Reads the user-interface part of a preset: the "params" descriptors of each
// module, resolved against the modules' current values. Two sources share these
// rules: a preset file of the preset folder, and the copy of a preset stored in
// the project file, which is read more strictly and takes a module's current
// values from its first "modules" element only.
//
// Every read throws nlohmann::json::exception for a value of the wrong JSON type
// or a number out of range for its field; callers decide whether that skips a
// file or fails a load.
class PresetReader {
public:
    // `fileName` is the file's name in the preset folder; it also names a preset without "name".
    static Preset fromPresetFile(const nlohmann::json& document, const std::string& fileName);
    // A preset object of the project file ("fileName", "name", "modules", "params").
    static Preset fromStoredCopy(const nlohmann::json& stored);

    // The current values carried by one element of "modules": its "params"
    // object, else those of the older "parameters" array, else an empty object.
    static nlohmann::json moduleValuesFromJson(const nlohmann::json& element);

    // Puts the values of a stored preset's "modules" back onto `preset`, keeping
    // its descriptors; values of the wrong kind for a parameter are ignored.
    static void applySavedValues(Preset& preset, const nlohmann::json& stored);
};

} // namespace GUI::V3
