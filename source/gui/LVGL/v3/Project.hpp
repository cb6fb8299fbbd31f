#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gui/LVGL/v3/Preset.hpp"

// The project as the user interface owns it: the tempo, the transport as last
// seen, the patterns with one sequence per track, and one preset per track.

namespace GUI::V3 {

struct Note {
    bool active = false;
    std::uint8_t value = 0; // MIDI note number
    std::uint8_t velocity = 0; // 0 to 127
    std::uint8_t durationStep = 1; // the note lasts 1/durationStep of a step

    bool operator==(const Note&) const = default;
};

struct Subdivision {
    std::uint32_t subdivision = 4; // the number of steps of the ring
    std::vector<Note> notes; // one per step
    bool mute = false;
    bool solo = false;

    bool operator==(const Subdivision&) const = default;
};

struct Circle {
    std::vector<Subdivision> subdivisions; // at most 4
    bool mute = false;
    bool solo = false;

    bool operator==(const Circle&) const = default;
};

struct Sequence {
    std::vector<Circle> circles; // at most 4
    std::uint8_t noteMode = 0; // carried through the project file only

    bool operator==(const Sequence&) const = default;
};

// Indexed by track; a pattern may hold fewer sequences than there are tracks.
struct Pattern {
    std::vector<Sequence> sequences;
    std::size_t id = 0;

    bool operator==(const Pattern&) const = default;
};

struct ProjectInstrument {
    int type = 0;
    Preset preset;
    std::size_t id = 0; // the track index

    bool operator==(const ProjectInstrument&) const = default;
};

struct Project {
    std::uint64_t bpm = 0;
    double playheadPhase = 0.0;
    bool isPlaying = false;
    double sampleRate = 44100.0; // from the engine's transport report; not saved
    std::uint64_t bufferSize = 256; // likewise
    std::vector<Pattern> patterns;
    std::vector<ProjectInstrument> instruments; // indexed by track
    std::vector<std::size_t> playbackOrder; // carried through the project file only

    bool operator==(const Project&) const = default;
};

} // namespace GUI::V3
