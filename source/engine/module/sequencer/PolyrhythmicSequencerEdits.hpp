#pragma once

// The edits that the polyrhythmic sequencer's messages make to its pattern
// (the circle list of one track), as pure functions: the pattern and the
// message's data in, the pattern after the message or the line that refuses
// it out. A value of the wrong JSON type throws the readers' error instead,
// so a message is applied whole or not at all. keepTime() then gives the
// edited pattern the playback state that keeps each ring on its grid.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/module/sequencer/PolyrhythmicSequencerCircle.hpp"

namespace Engine::Module {

using PolyrhythmicSequencerPattern = std::vector<PolyrhythmicSequencerCircle>;

struct PatternEdit {
    // The pattern after the message; none when the message changes nothing.
    std::optional<PolyrhythmicSequencerPattern> pattern;
    // The red line's text when the message is refused (a bad index or step
    // count), such as "Invalid circle index in NoteUpdated event: 3"; the
    // pattern is then none.
    std::string refusal;
};

// "CircleUpdated": with "deleted" true, "circles" replaces the whole list;
// otherwise, with "reset" true, each incoming circle replaces the one at
// "circle_idx" or is appended after the last.
PatternEdit applyCircleUpdated(const PolyrhythmicSequencerPattern& pattern, const nlohmann::json& data);

// "NoteUpdated": the keys the message carries ("midi", "velocity", "active",
// "durationStep") of the note at "circle", "subdivision" and "note".
PatternEdit applyNoteUpdated(const PolyrhythmicSequencerPattern& pattern, const nlohmann::json& data);

// "SubdivisionUpdated": a division of "circle" added ("new"), deleted
// ("deleted") or, at "sub_id", given a new count, mode and notes.
PatternEdit applySubdivisionUpdated(const PolyrhythmicSequencerPattern& pattern, const nlohmann::json& data);

// The playback state of `edited`, the pattern an edit makes of `before`. A
// ring of `before` that the edit leaves as it was (found in `edited` as the
// same ring, wherever the edit moved it) keeps its state, so it plays on with
// no step repeated or skipped. A ring the edit adds or changes takes the step
// that `playedPhase`, the phase of the last pass, lies in as played, and
// plays from its next step on; before any pass (no phase played) it plays the
// step the first pass lies in.
void keepTime(const PolyrhythmicSequencerPattern& before, PolyrhythmicSequencerPattern& edited,
              std::optional<double> playedPhase);

} // namespace Engine::Module
