#pragma once

#include <cstddef>
#include <string>

// The names of the two shared-memory segments that join the engine and the
// GUI, one per direction. Users always get the fixed names; a test run gives
// the program (and each half it runs in its own process) names of its own
// through kSegmentPrefixVariable, so that it never meets a Quorvane that is
// playing on the same machine, nor another test run.
namespace IPC {

inline constexpr const char* kQuorvaneSharedMemoryGUIToAudio = "QuorvaneSharedMemory_GUIToAudio";
inline constexpr const char* kQuorvaneSharedMemoryAudioToGUI = "QuorvaneSharedMemory_AudioToGUI";

// Names the segments "<prefix>_GUIToAudio" and "<prefix>_AudioToGUI"
// instead; unset or empty, the fixed names hold.
inline constexpr const char* kSegmentPrefixVariable = "QUORVANE_SEGMENT_PREFIX";

struct SegmentNames {
    std::string guiToAudio;
    std::string audioToGui;

    bool operator==(const SegmentNames&) const = default;
};

// The longest prefix: the longer name it makes fills a file name (NAME_MAX).
inline constexpr std::size_t kLongestSegmentPrefix = 255 - std::char_traits<char>::length("_GUIToAudio");

// The names for a value of kSegmentPrefixVariable (null: not set). A prefix
// that cannot make a segment's name (one holding "/", or longer than
// kLongestSegmentPrefix) throws std::invalid_argument naming the prefix and
// the rule it breaks.
SegmentNames segmentNamesFor(const char* prefix);

// The names this process uses: the environment is read once, at the first
// call, which the engine makes before the GUI thread starts.
const SegmentNames& segmentNames();

} // namespace IPC
