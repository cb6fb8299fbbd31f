// A peer that dies holding a channel's lock costs at most the message in the
// slot and one line: the robust mutex hands the lock on, the slot is made
// free again, and both ends go on. Each case is run for both directions of
// the program: the creating end reads ("GUIToAudio", the engine's reader and
// the GUI's sends) or sends ("AudioToGUI", the engine's sends and the GUI's
// reader).

#include "ipc/SharedMemory/SlotLock.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <gtest/gtest.h>

#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/ChannelTravel.hpp"
#include "support/TestSegments.hpp"
#include "support/TextLines.hpp"

namespace bip = boost::interprocess;

namespace {

struct DeadPeerCase {
    const char* direction;
    bool creatorReads;
    // The peer dies after writing part of a message into the slot.
    bool diesMidMessage;
};

void PrintTo(const DeadPeerCase& peer, std::ostream* out)
{
    *out << peer.direction << (peer.diesMidMessage ? ", mid-message" : ", between messages");
}

class DeadPeerTest : public testing::TestWithParam<DeadPeerCase> {
protected:
    void SetUp() override
    {
        const std::string creatorRole = "audio";
        const std::string openerRole = "gui";
        creating.emplace(segment.name, creatorRole);
        opening.emplace(segment.name, openerRole);
        reader = GetParam().creatorReads ? &*creating : &*opening;
        writer = GetParam().creatorReads ? &*opening : &*creating;
        reader->startReaderThread();
    }
    void TearDown() override
    {
        opening.reset();
        creating.reset();
    }

    // A process of its own opens the segment, takes its lock and ends
    // without letting it go.
    void peerDiesHoldingTheLock() const
    {
        const pid_t peer = fork();
        ASSERT_GE(peer, 0);
        if (peer == 0) {
            bip::shared_memory_object object(bip::open_only, segment.name.c_str(), bip::read_write);
            bip::mapped_region region(object, bip::read_write);
            auto* slot = static_cast<IPC::MessageSlot*>(region.get_address());
            pthread_mutex_lock(&slot->mutex);
            if (GetParam().diesMidMessage) {
                std::memcpy(slot->data, "half", 4);
                slot->length = 1000;
                slot->hasMessage = true;
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(peer, &status, 0), peer);
        ASSERT_TRUE(WIFEXITED(status));
    }

    bool travels(const std::string& text) { return TestSupport::travels(*writer, *reader, text); }

    const TestSupport::PrivateSegment segment{"dead_peer"};
    std::optional<IPC::SharedMemory> creating;
    std::optional<IPC::SharedMemory> opening;
    IPC::SharedMemory* reader = nullptr;
    IPC::SharedMemory* writer = nullptr;
};

} // namespace

TEST_P(DeadPeerTest, CostsAtMostTheMessageInTheSlotAndOneLine)
{
    ASSERT_TRUE(travels("before"));
    testing::internal::CaptureStderr();
    peerDiesHoldingTheLock();
    const bool afterwards = travels("after");
    const bool andAgain = travels("and again");
    const std::string printed = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(afterwards) << "the channel froze";
    EXPECT_TRUE(andAgain);
    const auto lines = TestSupport::linesOf(printed);
    ASSERT_EQ(lines.size(), 1U) << printed;
    EXPECT_NE(lines[0].find("A peer died holding the lock of " + segment.name), std::string::npos) << printed;
    EXPECT_FALSE(reader->popMessage().has_value()) << "the half-written message must not arrive";
}

INSTANTIATE_TEST_SUITE_P(
    BothDirections, DeadPeerTest,
    testing::Values(DeadPeerCase{"GUIToAudio", true, false}, DeadPeerCase{"GUIToAudio", true, true},
                    DeadPeerCase{"AudioToGUI", false, false}, DeadPeerCase{"AudioToGUI", false, true}),
    [](const testing::TestParamInfo<DeadPeerCase>& info) {
        return std::string(info.param.direction) + (info.param.diesMidMessage ? "MidMessage" : "BetweenMessages");
    });

TEST(SlotLock, GivesUpAtItsDeadlineWhileALivePeerHoldsTheLock)
{
    const TestSupport::PrivateSegment segment("held_lock");
    IPC::SharedMemory creating(segment.name, "audio");
    bip::shared_memory_object object(bip::open_only, segment.name.c_str(), bip::read_write);
    bip::mapped_region region(object, bip::read_write);
    auto* slot = static_cast<IPC::MessageSlot*>(region.get_address());

    ASSERT_EQ(pthread_mutex_lock(&slot->mutex), 0);
    std::optional<bool> sent;
    std::thread sender([&] {
        sent = creating.send("text");
    });
    sender.join();
    pthread_mutex_unlock(&slot->mutex);
    EXPECT_EQ(sent, false) << "a send waits for the lock no longer than for the slot";
    EXPECT_TRUE(creating.send("text"));
}
