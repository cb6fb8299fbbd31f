/*
 * Turns the optional prefix from the environment into the two segment names, refusing prefixes
 * that could not form a shared-memory name, and keeps the result for the life of the process.
 */
#include "ipc/SegmentNames.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "common/QuotedText.hpp"

namespace IPC {

namespace {

// The logger's line has room for a short quote only.
constexpr std::size_t kQuotedPrefixBytes = 48;

void refusePrefix(std::string_view prefix, const std::string& rule)
{
    // The quote is cut to kQuotedPrefixBytes, so even a very long refused prefix gives a short
    // message.
    throw std::invalid_argument(std::string(kSegmentPrefixVariable) + " \"" + Common::quoted(prefix, kQuotedPrefixBytes)
                                + "\" " + rule);
}

} // namespace

SegmentNames segmentNamesFor(const char* prefix)
{
    // Null (variable unset) and empty both give the fixed names.
    if (prefix == nullptr || *prefix == '\0') {
        return {kQuorvaneSharedMemoryGUIToAudio, kQuorvaneSharedMemoryAudioToGUI};
    }
    const std::string_view given(prefix);
    if (given.find('/') != std::string_view::npos) {
        refusePrefix(given, "holds a \"/\", which a shared-memory segment's name may not hold");
    }
    if (given.size() > kLongestSegmentPrefix) {
        refusePrefix(given,
                     "is longer than the " + std::to_string(kLongestSegmentPrefix)
                         + " bytes a shared-memory segment's name leaves it");
    }
    return {std::string(prefix) + "_GUIToAudio", std::string(prefix) + "_AudioToGUI"};
}

const SegmentNames& segmentNames()
{
    // A function-local static is initialised once, even with concurrent first calls, so later
    // changes to the environment have no effect; if a refusal throws, it stays uninitialised and
    // the next call tries again.
    static const SegmentNames names = segmentNamesFor(std::getenv(kSegmentPrefixVariable));
    return names;
}

} // namespace IPC
