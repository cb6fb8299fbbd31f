#pragma once

#include <string>

// Message types shared by sender and handler. Namespace-scope const objects
// have internal linkage: each translation unit holds its own copy.
namespace Events {

const std::string PlayStateChanged = "PlayStateChanged";
const std::string PatternSelected = "PatternSelected";
const std::string TrackSelected = "TrackSelected";
const std::string InstrumentLoaded = "InstrumentLoaded";
const std::string InstrumentPath = "InstrumentPath";
const std::string GetCircleUpdate = "GetCircleUpdate";
const std::string CircleUpdated = "CircleUpdated";
const std::string SubdivisionUpdated = "SubdivisionUpdated";
const std::string NoteUpdated = "NoteUpdated";
const std::string ModuleUpdated = "ModuleUpdated";

} // namespace Events
