/*
 * Tests how a prefix maps to the pair of shared-memory segment names, one per direction. A null or
 * empty prefix gives the fixed default names; any other prefix gives "<prefix>_GUIToAudio" and
 * "<prefix>_AudioToGUI". A prefix holding "/" or longer than kLongestSegmentPrefix throws
 * invalid_argument, with a message that names the rule it breaks. segmentNames() reads the prefix
 * variable at its first use and keeps that result.
 */
#include "ipc/SegmentNames.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

struct NamesCase {
    const char* prefix;
    IPC::SegmentNames names;
};

TEST(SegmentNames, AreTheFixedNamesUnlessAPrefixIsGiven)
{
    const NamesCase cases[] = {
        {nullptr, {"QuorvaneSharedMemory_GUIToAudio", "QuorvaneSharedMemory_AudioToGUI"}},
        {"", {"QuorvaneSharedMemory_GUIToAudio", "QuorvaneSharedMemory_AudioToGUI"}},
        {"qv_run_7", {"qv_run_7_GUIToAudio", "qv_run_7_AudioToGUI"}},
    };
    for (const NamesCase& each : cases) {
        // A printable label, because a null prefix cannot be streamed.
        const std::string shown = each.prefix == nullptr ? "(unset)" : each.prefix;
        EXPECT_EQ(IPC::segmentNamesFor(each.prefix), each.names) << shown;
    }
}

TEST(SegmentNames, APrefixThatCannotNameASegmentIsRefusedWithTheRuleItBreaks)
{
    const std::string longest(IPC::kLongestSegmentPrefix, 'p');
    // A prefix of the longest allowed length plus the 11 bytes of "_GUIToAudio" reaches 255
    // exactly; the message below puts that prefix limit at 244.
    EXPECT_EQ(IPC::segmentNamesFor(longest.c_str()).guiToAudio.size(), 255U);
    // The refusal shows only the first 48 bytes, then "..." and the full length.
    const std::string tooLong(300, 'p');
    const struct {
        std::string prefix;
        std::string message;
    } cases[] = {
        {"a/b", "QUORVANE_SEGMENT_PREFIX \"a/b\" holds a \"/\", which a shared-memory segment's name may not hold"},
        {tooLong,
         "QUORVANE_SEGMENT_PREFIX \"" + std::string(48, 'p')
             + "... (300 bytes)\" is longer than the 244 bytes a shared-memory segment's name leaves it"},
    };
    for (const auto& each : cases) {
        try {
            IPC::segmentNamesFor(each.prefix.c_str());
            // Reached only if the call did not throw.
            ADD_FAILURE() << "taken: " << each.prefix;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), each.message);
        }
    }
}

// The tests' main gave this process names of its own, read at the first use.
TEST(SegmentNames, OfATestProcessAreItsOwn)
{
    ASSERT_NE(std::getenv(IPC::kSegmentPrefixVariable), nullptr);
    const std::string prefix = std::getenv(IPC::kSegmentPrefixVariable);
    EXPECT_EQ(IPC::segmentNames(), IPC::segmentNamesFor(prefix.c_str()));
    EXPECT_NE(IPC::segmentNames(), IPC::segmentNamesFor(nullptr));
    // Changing the variable after the first use must not change the names.
    setenv(IPC::kSegmentPrefixVariable, "changed_later", 1);
    EXPECT_EQ(IPC::segmentNames(), IPC::segmentNamesFor(prefix.c_str())) << "read again after the first use";
    // Puts the variable back for the tests that follow.
    setenv(IPC::kSegmentPrefixVariable, prefix.c_str(), 1);
}

} // namespace
