#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "gui/LVGL/v3/PresetLibrary.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"

namespace GUI::V3 {

// What the synth editor keeps in step apart from its widgets: the track each
// library preset was given, the preset chosen last, the tracks' instrument
// records, and the GUI's half of the preset road ("InstrumentLoaded",
// "instr_path" and the "ModuleUpdated" messages).
//
// A preset name has one track. A first choice gives it the lowest free track
// (no preset name has it and its record holds no preset); choosing it again
// only makes its track current, whose record keeps the user's edits. The
// widgets always show the current track's record. GUI thread only.
class SynthEditModel {
public:
    // `dispatcher` may be null: nothing is then sent.
    SynthEditModel(ProjectData& projectData, const PresetLibrary& library, EventDispatcher* dispatcher);

    // At start, from the project as loaded: each library preset that records
    // hold gets the lowest track holding it (matched by file name, then name).
    // The current preset is the one the current track holds, else the
    // library's first, which takes the current track unless another track
    // holds it or the current track's record holds a preset of its own (a
    // stored copy whose file is gone); there is then no current preset. Each
    // record whose preset file is gone gets a yellow line naming the file and
    // the track it leaves silent.
    void restore();
    // One "InstrumentLoaded" for every preset with a track, the current track's first.
    void announceTracks();

    // The user chose entry `index`, named `name`, of the preset list. False
    // when the choice is refused and nothing changed.
    bool choosePreset(std::uint16_t index, const std::string& name);

    // "InstrumentPath": answers "instr_path" for the preset named in "instr"
    // and its track; for the current preset and track when that names none.
    void onInstrumentPath(const nlohmann::json& data);
    // "GetCircleUpdate": one "ModuleUpdated" for each parameter stored in the
    // record of the track named in "track" (the current track when there is
    // no number there); nothing for a track without a record.
    void onGetCircleUpdate(const nlohmann::json& data);

    // User edits of the current track's preset: each is stored in its record,
    // when the record has that parameter, and sent as "ModuleUpdated".
    void changeSelect(const std::string& module, const std::string& key, const std::string& option);
    void changeKnob(const std::string& module, const std::string& key, int value);
    // The ADSR editor's values, in hundredths.
    void changeEnvelope(const std::string& module, const std::string& key, int attack, int decay, int sustain,
                        int release);

    // A preset of the library's catalogue, or null.
    const Preset* getCurrentPreset() const { return currentPreset; }
    const std::map<std::string, int>& getPresetTracks() const { return presetTracks; }
    // The current preset's entry in the library's list; 0 without one.
    std::uint16_t getCurrentPresetIndex() const;
    // The preset of the current track's record, which the widgets show; null
    // when the track has no record.
    const Preset* getShownPreset();

private:
    // Writes the current preset into the current track's record, with the
    // values of the preset it held carried over, unless it already holds it.
    void loadPreset();
    int lowestFreeTrack();
    const Preset* libraryPresetOf(const Preset& held) const;
    std::optional<int> trackNamedBy(const nlohmann::json& data) const;
    template <typename Descriptor> Descriptor* findCurrentParameter(const std::string& module, const std::string& key);

    void sendInstrumentLoaded(const std::string& name);
    static void tellMissingPreset(const Preset& held, std::size_t track);
    void sendModuleUpdated(const std::string& module, const std::string& key, nlohmann::json value);
    void send(const std::string& type, nlohmann::json data);

    ProjectData& projectData;
    const PresetLibrary& library;
    EventDispatcher* dispatcher;
    const Preset* currentPreset = nullptr;
    std::map<std::string, int> presetTracks;
};

} // namespace GUI::V3
