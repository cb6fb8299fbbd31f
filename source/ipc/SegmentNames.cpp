#include "ipc/SegmentNames.hpp"

#include <cstdlib>

namespace IPC {

SegmentNames segmentNamesFor(const char* prefix)
{
    if (prefix == nullptr || *prefix == '\0') {
        return {kQuorvaneSharedMemoryGUIToAudio, kQuorvaneSharedMemoryAudioToGUI};
    }
    return {std::string(prefix) + "_GUIToAudio", std::string(prefix) + "_AudioToGUI"};
}

const SegmentNames& segmentNames()
{
    static const SegmentNames names = segmentNamesFor(std::getenv(kSegmentPrefixVariable));
    return names;
}

} // namespace IPC
