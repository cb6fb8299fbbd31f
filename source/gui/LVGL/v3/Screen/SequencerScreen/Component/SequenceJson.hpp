#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "gui/LVGL/v3/Project.hpp"

// The forms in which the sequencer's components send circles, subdivisions
// and notes to the engine.
namespace GUI::V3::SequenceJson {

// {"active", "value", "velocity", "duration"}
nlohmann::json note(const Note& note);
nlohmann::json notes(const std::vector<Note>& notes);
// "solo" when soloed, else "mute" when muted, else "default".
const char* mode(bool mute, bool solo);
// {"mute", "solo", "subdivisions": [{"subdivision", "mod", "notes"}]}
nlohmann::json circle(const Circle& circle);
nlohmann::json circles(const std::vector<Circle>& circles);

} // namespace GUI::V3::SequenceJson
