#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/LVGL/v3/PresetParameter.hpp"

namespace GUI::V3 {

// The parameters that belong to one engine module of a preset, sorted by key.
struct PresetModule {
    std::string name; // the engine module's name within the instrument
    std::vector<PresetParameter> params;
    // What the program does not read here, kept as read so that a save writes
    // it back: descriptors of a type it does not know, by key, and the current
    // values of a stored copy that no descriptor it knows reads.
    nlohmann::json otherDescriptors = nlohmann::json::object();
    nlohmann::json otherValues = nlohmann::json::object();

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
