#pragma once

#include <string>
#include <vector>

#include "gui/LVGL/v3/PresetParameter.hpp"

namespace GUI::V3 {

// The parameters that belong to one engine module of a preset, sorted by key.
struct PresetModule {
    std::string name; // the engine module's name within the instrument
    std::vector<PresetParameter> params;

    bool operator==(const PresetModule&) const = default;
};

// The user-interface part of one preset file. An empty preset (all fields
// empty) stands for a track without an instrument.
struct Preset {
    std::string fileName; // the file's name in the preset folder
    std::string name; // display name, and the instrument's identity towards the engine
    std::vector<PresetModule> modules;

    bool operator==(const Preset&) const = default;
};

} // namespace GUI::V3
