/*
 * Turns project notes and circles into the JSON that the sequencer's components send to the
 * engine. Lists are built by mapping each element through the single-item function, so they keep
 * the project's order. A circle keeps its own mute and solo as two booleans, but each of its
 * subdivisions folds them into one "mod" string from mode(). Empty vectors give empty JSON arrays,
 * never null.
 */
#include "gui/LVGL/v3/Screen/SequencerScreen/Component/SequenceJson.hpp"

namespace GUI::V3::SequenceJson {

using nlohmann::json;

json note(const Note& note)
{
    // The byte-sized fields are widened to unsigned, so each is written as a plain number.
    return json{{"active", note.active},
                {"value", static_cast<unsigned>(note.value)},
                {"velocity", static_cast<unsigned>(note.velocity)},
                {"duration", static_cast<unsigned>(note.durationStep)}};
}

json notes(const std::vector<Note>& notes)
{
    json list = json::array();
    for (const Note& each : notes) {
        list.push_back(note(each));
    }
    return list;
}

const char* mode(bool mute, bool solo)
{
    // Solo is checked first, so a subdivision that is both muted and soloed is sent as "solo".
    if (solo) {
        return "solo";
    }
    return mute ? "mute" : "default";
}

json circle(const Circle& circle)
{
    json subdivisions = json::array();
    for (const Subdivision& subdivision : circle.subdivisions) {
        // Subdivisions use the key "mod" and one string, unlike the circle's two booleans below.
        subdivisions.push_back(json{{"subdivision", subdivision.subdivision},
                                    {"mod", mode(subdivision.mute, subdivision.solo)},
                                    {"notes", notes(subdivision.notes)}});
    }
    return json{{"mute", circle.mute}, {"solo", circle.solo}, {"subdivisions", std::move(subdivisions)}};
}

json circles(const std::vector<Circle>& circles)
{
    json list = json::array();
    for (const Circle& each : circles) {
        list.push_back(circle(each));
    }
    return list;
}

} // namespace GUI::V3::SequenceJson
