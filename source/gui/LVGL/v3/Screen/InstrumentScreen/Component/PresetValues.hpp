#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "gui/LVGL/v3/Preset.hpp"

namespace GUI::V3 {

// The values a preset's parameters hold, as the JSON the synth editor sends
// for them and carries from one preset to the next: a selector's option
// string, a knob's number (always a float) and an envelope's object of
// "attack", "decay", "sustain" and "release".
class PresetValues {
public:
    // Module name -> parameter key -> value.
    using Carried = std::map<std::string, std::map<std::string, nlohmann::json>>;

    // Nothing for a parameter of no kind.
    static std::optional<nlohmann::json> storedValue(const PresetParameter& parameter);
    static nlohmann::json envelopeValue(double attack, double decay, double sustain, double release);

    // Every value of `preset`, by module and key; a later module or parameter
    // of the same name overwrites an earlier one.
    static Carried collect(const Preset& preset);
    // Puts the carried values whose module and key `preset` has back onto it;
    // a value of the wrong JSON type for its parameter is ignored, and an
    // envelope keeps its own value where the object lacks a member.
    static void apply(Preset& preset, const Carried& values);
};

} // namespace GUI::V3
