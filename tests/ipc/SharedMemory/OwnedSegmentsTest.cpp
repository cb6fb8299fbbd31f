// Segments outlive no clean end of the channel that made them, and a creating
// end only takes over a segment that no running copy owns: one left by a copy
// that died is made fresh, one that a running copy owns is left alone and the
// new end refuses to start.

#include "ipc/SharedMemory/OwnedSegments.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <gtest/gtest.h>

#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/ChannelTravel.hpp"
#include "support/TestSegments.hpp"

namespace bip = boost::interprocess;

namespace {

// Sends on an opening end of the segment until the creating end's reader has it.
bool carries(IPC::SharedMemory& reading, const std::string& name, const std::string& text)
{
    IPC::SharedMemory writing(name, "gui");
    return TestSupport::travels(writing, reading, text);
}

class OwnedSegmentsTest : public testing::Test {
protected:
    const TestSupport::PrivateSegment segment{"owned"};
};

} // namespace

TEST_F(OwnedSegmentsTest, TheCreatingEndRemovesItsSegmentWhenItGoes)
{
    {
        IPC::SharedMemory creating(segment.name, "audio");
        IPC::SharedMemory opening(segment.name, "gui");
        ASSERT_TRUE(TestSupport::segmentFile(segment.name));
    }
    EXPECT_FALSE(TestSupport::segmentFile(segment.name));
}

TEST_F(OwnedSegmentsTest, AProcessThatExitsRemovesTheSegmentsItsChannelsStillHold)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // As closing the window does: the process ends with its channels alive.
            const IPC::SharedMemory creating(segment.name, "audio");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_FALSE(TestSupport::segmentFile(segment.name));
}

TEST_F(OwnedSegmentsTest, ASegmentLeftByACopyThatDiedIsTakenOverAndMadeFresh)
{
    const pid_t copy = fork();
    ASSERT_GE(copy, 0);
    if (copy == 0) {
        IPC::SharedMemory creating(segment.name, "audio");
        IPC::SharedMemory opening(segment.name, "gui");
        opening.send("left in the slot");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(copy, &status, 0), copy);
    ASSERT_TRUE(TestSupport::segmentFile(segment.name)) << "a copy that died leaves its segment";

    IPC::SharedMemory creating(segment.name, "audio");
    creating.startReaderThread();
    EXPECT_TRUE(carries(creating, segment.name, "fresh"));
    EXPECT_FALSE(creating.popMessage().has_value()) << "the dead copy's message must be gone";
}

TEST_F(OwnedSegmentsTest, ASegmentOwnedByARunningCopyIsLeftAloneAndTheNewEndRefusesToStart)
{
    IPC::SharedMemory running(segment.name, "audio");
    running.startReaderThread();
    const auto made = TestSupport::segmentFile(segment.name);

    try {
        IPC::SharedMemory second(segment.name, "audio");
        ADD_FAILURE() << "a second creating end started beside a running one";
    } catch (const bip::interprocess_exception& error) {
        const passwd* user = getpwuid(geteuid());
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(std::string(error.what()),
                  "shared-memory segment " + segment.name + " of user " + user->pw_name
                      + " is in use by a running copy");
    }
    EXPECT_EQ(TestSupport::segmentFile(segment.name), made) << "the running copy's segment must stay";
    EXPECT_TRUE(carries(running, segment.name, "still playing"));
}

TEST_F(OwnedSegmentsTest, AnEndingChannelLeavesALaterSegmentOfItsNameAlone)
{
    std::optional<IPC::SharedMemory> earlier(std::in_place, segment.name, "audio");
    bip::shared_memory_object::remove(segment.name.c_str());
    IPC::SharedMemory later(segment.name, "audio");
    const auto made = TestSupport::segmentFile(segment.name);
    earlier.reset();
    EXPECT_EQ(TestSupport::segmentFile(segment.name), made);
}
