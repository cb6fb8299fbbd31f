#pragma once

// Shared by the polyrhythmic sequencer's tests: the messages the user
// interface sends for a track's circles, and the pattern as text.

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/module/sequencer/PolyrhythmicSequencerCircle.hpp"

namespace SequencerTest {

using nlohmann::json;

constexpr int kTrack = 1;

inline json note(int value, int velocity = 100, bool active = true, int duration = 1)
{
    return {{"value", value}, {"velocity", velocity}, {"active", active}, {"duration", duration}};
}

inline json notes(int count, int firstValue = 60)
{
    json list = json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back(note(firstValue + i));
    }
    return list;
}

inline json circleOf(json subdivisions)
{
    return {{"mute", false}, {"solo", false}, {"subdivisions", std::move(subdivisions)}};
}

inline json subdivisionOf(json noteList, int subdivision, const std::string& mod = "default")
{
    return {{"subdivision", subdivision}, {"mod", mod}, {"notes", std::move(noteList)}};
}

// One message of the burst the user interface sends for a circle.
inline json burst(int circleIndex, json circle, int track = kTrack)
{
    return {{"reset", true},    {"track", track},           {"circle_idx", circleIndex},
            {"deleted", false}, {"deleted_circle_idx", -1}, {"circles", json::array({std::move(circle)})}};
}

inline json subdivisionUpdate(int circle, int subId, int subdivision)
{
    return {{"track", kTrack}, {"circle", circle}, {"sub_id", subId}, {"subdivision", subdivision},
            {"mute", false},   {"solo", false}};
}

// The whole pattern as text, playback state included, to show that a refused
// message changed nothing.
inline std::string describe(const std::vector<Engine::Module::PolyrhythmicSequencerCircle>& circles)
{
    std::ostringstream text;
    for (const auto& circle : circles) {
        text << "circle[";
        for (const auto& division : circle.divisions) {
            text << "div " << division.division << " rot " << division.rotation << " mode "
                 << static_cast<int>(division.mode) << " pos " << division.stepPosition << " sps "
                 << division.samplesPerStep << " cur " << division.currentStep << " steps(";
            for (const auto& step : division.steps) {
                text << step.note << "/" << step.velocity << "/" << step.active << "/" << step.durationStep << "/"
                     << step.offset << " ";
            }
            text << ") ";
        }
        text << "] ";
    }
    return text.str();
}

} // namespace SequencerTest
