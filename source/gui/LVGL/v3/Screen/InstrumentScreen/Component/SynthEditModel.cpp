/*
 * Keeps the track each library preset was given and the tracks' instrument records in step for the
 * synth editor, and sends the GUI's side of the preset messages. restore() runs first on the
 * loaded project: it fills presetTracks from the records and writes the current preset into the
 * current track's record. choosePreset() later gives a new name the lowest free track, or switches
 * to the track the name already has. Every lookup follows the selection's track index at the
 * moment of the call. Edits reach the current track's record through findCurrentParameter, and all
 * messages leave through send(), which drops them when there is no dispatcher.
 */
#include "gui/LVGL/v3/Screen/InstrumentScreen/Component/SynthEditModel.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/Console.hpp"
#include "common/Events.hpp"
#include "common/Logger.hpp"
#include "common/MessageReaders.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/Component/PresetValues.hpp"

namespace GUI::V3 {

using nlohmann::json;

SynthEditModel::SynthEditModel(ProjectData& projectData, const PresetLibrary& library, EventDispatcher* dispatcher)
    : projectData(projectData)
    , library(library)
    , dispatcher(dispatcher)
{
}

void SynthEditModel::restore()
{
    // Both are rebuilt from scratch, so restore() can run again on a newly loaded project without
    // keeping stale track numbers.
    presetTracks.clear();
    currentPreset = nullptr;
    const auto& records = projectData.getProject().instruments;
    for (std::size_t track = 0; track < records.size(); ++track) {
        // try_emplace keeps the first track seen, so the lowest track wins on duplicates. For
        // example, if tracks 0 and 2 both hold "Bass", "Bass" maps to 0 and track 2 keeps its copy
        // without a name entry.
        if (const Preset* held = libraryPresetOf(records[track].preset)) {
            presetTracks.try_emplace(held->name, static_cast<int>(track));
        } else if (records[track].preset != Preset{}) {
            tellMissingPreset(records[track].preset, track);
        }
    }
    const int currentTrack = projectData.getSelection().trackIndex;
    const ProjectInstrument* record = projectData.getInstrument(currentTrack);
    // The current track may lie beyond the records, or hold a preset the library lacks; both cases
    // fall through to the checks below.
    if (const Preset* held = record != nullptr ? libraryPresetOf(record->preset) : nullptr) {
        currentPreset = held;
        loadPreset();
        return;
    }
    // A record holding a preset that the folder no longer has keeps its
    // stored copy, whichever track it is.
    if (library.getPresets().empty() || (record != nullptr && record->preset != Preset{})) {
        return;
    }
    // Falls back to the library's first preset for the current track.
    currentPreset = &library.getPresets().front();
    // If another track already has that name, the map stays as it is and the current track's
    // record is not written.
    if (presetTracks.try_emplace(currentPreset->name, currentTrack).second) {
        loadPreset();
    }
}

void SynthEditModel::announceTracks()
{
    const int currentTrack = projectData.getSelection().trackIndex;
    std::vector<std::pair<int, std::string>> byTrack;
    for (const auto& [name, track] : presetTracks) {
        byTrack.emplace_back(track, name);
    }
    // Sorting pairs orders entries by track, then by name.
    std::sort(byTrack.begin(), byTrack.end());
    // stable_partition moves the current track's entry to the front and keeps the rest in track
    // order. For example, Lead:0, Pad:1, Bass:2 with current track 1 are sent as Pad, Lead, Bass.
    std::stable_partition(byTrack.begin(), byTrack.end(), [currentTrack](const auto& entry) {
        return entry.first == currentTrack;
    });
    for (const auto& entry : byTrack) {
        sendInstrumentLoaded(entry.second);
    }
}

bool SynthEditModel::choosePreset(std::uint16_t index, const std::string& name)
{
    LOG_INFO("Selected preset #%d: %s", index, name.c_str());
    const Preset* chosen = library.findByName(name);
    // The name picks the preset; the index is only checked against the list's length.
    if (chosen == nullptr || index >= library.getPresets().size()) {
        return false;
    }
    const auto held = presetTracks.find(name);
    const bool firstChoice = held == presetTracks.end();
    // A name already in the map reuses its track, so the record's edits are kept.
    const int track = firstChoice ? lowestFreeTrack() : held->second;
    if (firstChoice) {
        // Every pattern gets the track's sequence before anything follows the
        // track change, so no circle view reads past a pattern's list.
        projectData.addTrackToEveryPattern(track);
        presetTracks[name] = track;
    }
    // The track must be made current before loadPreset(), because loadPreset() writes into the
    // selection's track.
    currentPreset = chosen;
    projectData.setCurrentTrack(track);
    loadPreset();
    // A repeat choice only switches track and announces nothing.
    if (firstChoice) {
        sendInstrumentLoaded(name);
    }
    return true;
}

void SynthEditModel::onInstrumentPath(const json& data)
{
    // Defaults are the current preset and track, used when "instr" is missing, is not a string, or
    // names a preset without a track.
    const Preset* preset = currentPreset;
    int track = projectData.getSelection().trackIndex;
    if (const json* instr = Common::findKey(data, "instr"); instr != nullptr && instr->is_string()) {
        const auto held = presetTracks.find(instr->get<std::string>());
        // Only names present in presetTracks count, and the preset must still be found in the
        // library by that name.
        const Preset* named = held != presetTracks.end() ? library.findByName(held->first) : nullptr;
        if (named != nullptr) {
            preset = named;
            track = held->second;
        }
    }
    // With no current preset and no matching name, no "instr_path" is sent.
    if (preset == nullptr) {
        return;
    }
    send("instr_path",
         {{"instr", preset->name},
          {"path", PresetLibrary::findPresetsDirectory() + "/" + preset->fileName},
          {"track", track}});
}

void SynthEditModel::onGetCircleUpdate(const json& data)
{
    // A missing or non-numeric "track" means the current track. A number outside int range gives
    // no track, so nothing is sent.
    const std::optional<int> track = trackNamedBy(data);
    const ProjectInstrument* record = track ? projectData.getInstrument(*track) : nullptr;
    if (record == nullptr) {
        return;
    }
    // Values come from the record's stored copy, not the library preset, so the user's edits and
    // carried-over values are what the engine receives.
    for (const PresetModule& module : record->preset.modules) {
        for (const PresetParameter& parameter : module.params) {
            // Parameters for which PresetValues::storedValue gives nothing are skipped.
            if (std::optional<json> value = PresetValues::storedValue(parameter)) {
                sendModuleUpdated(module.name, parameterKey(parameter), std::move(*value));
            }
        }
    }
}

void SynthEditModel::changeSelect(const std::string& module, const std::string& key, const std::string& option)
{
    if (auto* select = findCurrentParameter<PresetSelectParameter>(module, key)) {
        select->value = option;
    }
    // The message is sent even when the record lacks that parameter; only the storing is skipped.
    sendModuleUpdated(module, key, option);
}

void SynthEditModel::changeKnob(const std::string& module, const std::string& key, int value)
{
    if (auto* knob = findCurrentParameter<PresetKnobParameter>(module, key)) {
        knob->value = value;
    }
    sendModuleUpdated(module, key, value);
}

void SynthEditModel::changeEnvelope(const std::string& module, const std::string& key, int attack, int decay,
                                    int sustain, int release)
{
    // The editor's hundredths become fractions, for example 50 becomes 0.5. The same four values
    // are stored and sent.
    const double values[] = {attack / 100.0, decay / 100.0, sustain / 100.0, release / 100.0};
    if (auto* envelope = findCurrentParameter<PresetADSRParameter>(module, key)) {
        envelope->attack = values[0];
        envelope->decay = values[1];
        envelope->sustain = values[2];
        envelope->release = values[3];
    }
    sendModuleUpdated(module, key, PresetValues::envelopeValue(values[0], values[1], values[2], values[3]));
}

std::uint16_t SynthEditModel::getCurrentPresetIndex() const
{
    const auto& presets = library.getPresets();
    // currentPreset points into the library's own list, so comparing addresses finds its entry. A
    // preset that is not found gives 0, the same as the first entry.
    for (std::size_t index = 0; index < presets.size(); ++index) {
        if (&presets[index] == currentPreset) {
            return static_cast<std::uint16_t>(std::min<std::size_t>(index, UINT16_MAX));
        }
    }
    return 0;
}

const Preset* SynthEditModel::getShownPreset()
{
    // The record's copy can differ from currentPreset: it holds edits, or it may be a stored
    // preset whose file is gone.
    const ProjectInstrument* record = projectData.getInstrument(projectData.getSelection().trackIndex);
    return record != nullptr ? &record->preset : nullptr;
}

void SynthEditModel::loadPreset()
{
    const int track = projectData.getSelection().trackIndex;
    // Without a current preset, or with a negative track, nothing is written.
    if (currentPreset == nullptr || track < 0) {
        return;
    }
    LOG_INFO("Loading preset: %s", currentPreset->name.c_str());
    auto& records = projectData.getProject().instruments;
    // Empty records are appended until the track has one, each with its position as id. For
    // example, track 3 with one record adds records 1, 2 and 3.
    while (records.size() <= static_cast<std::size_t>(track)) {
        records.push_back(ProjectInstrument{.type = 0, .preset = Preset{}, .id = records.size()});
    }
    ProjectInstrument& record = records[static_cast<std::size_t>(track)];
    // Matching is by name only, so a record already holding this preset keeps the user's edits.
    if (record.preset.name == currentPreset->name) {
        return; // the track's own copy, with the user's edits
    }
    // The old preset's values are collected before the record is replaced, then applied onto the
    // fresh copy of the library preset.
    const PresetValues::Carried carried = PresetValues::collect(record.preset);
    record = ProjectInstrument{.type = 0, .preset = *currentPreset, .id = static_cast<std::size_t>(track)};
    PresetValues::apply(record.preset, carried);
    LOG_INFO("Updated project instrument with preset: %s", record.preset.name.c_str());
}

int SynthEditModel::lowestFreeTrack()
{
    // A track is free when no name maps to it and its record is missing or empty. For example,
    // names on tracks 0 and 2 with an empty record 1 give track 1.
    for (int track = 0;; ++track) {
        const bool named = std::any_of(presetTracks.begin(), presetTracks.end(), [track](const auto& entry) {
            return entry.second == track;
        });
        const ProjectInstrument* record = projectData.getInstrument(track);
        if (!named && (record == nullptr || record->preset == Preset{})) {
            return track;
        }
    }
}

// The engine builds an instrument only from a file of the folder, so the
// track keeps its stored copy on the screen but plays nothing.
void SynthEditModel::tellMissingPreset(const Preset& held, std::size_t track)
{
    // A record without a file name is reported by its preset name.
    const std::string& file = held.fileName.empty() ? held.name : held.fileName;
    Common::Console::warning("Preset file not found: ", PresetLibrary::findPresetsDirectory(), "/", file, " (track ",
                             track, " stays silent)");
}

const Preset* SynthEditModel::libraryPresetOf(const Preset& held) const
{
    const auto& presets = library.getPresets();
    // The file name is matched first, then the preset name. A record with neither gives null
    // rather than a lookup of an empty name.
    if (!held.fileName.empty()) {
        const auto byFile = std::find_if(presets.begin(), presets.end(), [&held](const Preset& preset) {
            return preset.fileName == held.fileName;
        });
        if (byFile != presets.end()) {
            return &*byFile;
        }
    }
    return held.name.empty() ? nullptr : library.findByName(held.name);
}

std::optional<int> SynthEditModel::trackNamedBy(const json& data) const
{
    const json* track = Common::findKey(data, "track");
    // Non-numbers fall back to the current track; Common::readInt may throw on a number outside
    // int range.
    if (track == nullptr || !track->is_number()) {
        return projectData.getSelection().trackIndex;
    }
    try {
        return Common::readInt(*track);
    } catch (const json::exception&) {
        return std::nullopt; // beyond the int range: no track of this project
    }
}

template <typename Descriptor>
Descriptor* SynthEditModel::findCurrentParameter(const std::string& module, const std::string& key)
{
    // Edits only reach the current track's record.
    ProjectInstrument* record = projectData.getInstrument(projectData.getSelection().trackIndex);
    if (record == nullptr) {
        return nullptr;
    }
    auto& modules = record->preset.modules;
    const auto found = std::find_if(modules.begin(), modules.end(), [&module](const PresetModule& candidate) {
        return candidate.name == module;
    });
    if (found == modules.end()) {
        return nullptr;
    }
    for (PresetParameter& parameter : found->params) {
        // get_if passes over parameters of another kind, so a select and a knob sharing a key are
        // never confused.
        auto* descriptor = std::get_if<Descriptor>(&parameter);
        if (descriptor != nullptr && descriptor->key == key) {
            return descriptor;
        }
    }
    return nullptr;
}

void SynthEditModel::sendInstrumentLoaded(const std::string& name)
{
    send(Events::InstrumentLoaded, {{"instr", name}});
}

void SynthEditModel::sendModuleUpdated(const std::string& module, const std::string& key, json value)
{
    send(Events::ModuleUpdated, {{"module", module}, {"parameter", key}, {"value", std::move(value)}});
}

void SynthEditModel::send(const std::string& type, json data)
{
    if (dispatcher != nullptr) {
        // Every message is an object with "type" and "data".
        dispatcher->send({{"type", type}, {"data", std::move(data)}});
    }
}

} // namespace GUI::V3
