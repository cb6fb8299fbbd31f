/*
 * Tests that WriterTurns, built over one shared MessageSlot, lets waiting writers fill the slot
 * one at a time in the order they took tickets. The fixture gives each test a fresh slot and a
 * WriterTurns bound to it. The tests set slot->hasMessage by hand in place of a real writer and
 * reader, and pass explicit nanosecond times to takeTicket, mayWrite, giveUp, slotFreed and
 * lookAgainAt. This keeps every outcome independent of the clock.
 */
#include "ipc/SharedMemory/WriterTurns.hpp"

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

using IPC::WriterTurns;

namespace {

// Nanoseconds in one millisecond; every time handed to WriterTurns here is in nanoseconds, so 10 *
// kMillisecond is 10,000,000.
constexpr std::int64_t kMillisecond = 1'000'000;

class WriterTurnsTest : public testing::Test {
protected:
    WriterTurnsTest() { IPC::initialiseSlot(*slot); }

    // The slot filled by the writer whose turn it was, then emptied by the reader.
    void writeAndTake(std::int64_t now)
    {
        // Marks the current turn as used, then sets and clears hasMessage as if the reader took
        // the message. slotFreed then tells the waiting writers that the slot is free from `now`
        // on.
        turns.wrote(now);
        slot->hasMessage = true;
        slot->hasMessage = false;
        WriterTurns::slotFreed(*slot, now);
    }

    std::unique_ptr<IPC::MessageSlot> slot = std::make_unique<IPC::MessageSlot>();
    WriterTurns turns{*slot};
};

} // namespace

TEST_F(WriterTurnsTest, AFreeSlotWithNoOneWaitingIsTakenAtOnce)
{
    EXPECT_TRUE(turns.freeForNewcomer());
    slot->hasMessage = true;
    EXPECT_FALSE(turns.freeForNewcomer());
    slot->hasMessage = false;
    turns.takeTicket(0);
    // Once a ticket is out, a writer is waiting, so even an empty slot is no longer handed to a
    // newcomer.
    EXPECT_FALSE(turns.freeForNewcomer()) << "a newcomer went before a writer that waits";
}

TEST_F(WriterTurnsTest, WritersThatWaitWriteInTheOrderTheyCame)
{
    slot->hasMessage = true;
    const std::uint64_t first = turns.takeTicket(0);
    const std::uint64_t second = turns.takeTicket(0);
    EXPECT_FALSE(turns.mayWrite(first, 0)) << "the slot is busy";
    slot->hasMessage = false;
    // The slot is free, but the second ticket still has to wait for the first one to write.
    EXPECT_FALSE(turns.mayWrite(second, 0));
    EXPECT_TRUE(turns.mayWrite(first, 0));
    writeAndTake(0);
    EXPECT_TRUE(turns.mayWrite(second, 0));
    writeAndTake(0);
    EXPECT_TRUE(turns.freeForNewcomer());
}

TEST_F(WriterTurnsTest, AWriterThatGivesUpLeavesItsTurnToTheNext)
{
    slot->hasMessage = true;
    const std::uint64_t first = turns.takeTicket(0);
    const std::uint64_t second = turns.takeTicket(0);
    const std::uint64_t third = turns.takeTicket(0);
    // A ticket given up out of order, while the slot is still busy, must still be skipped when its
    // turn comes.
    turns.giveUp(second, 0);
    slot->hasMessage = false;
    turns.giveUp(first, 0);
    EXPECT_TRUE(turns.mayWrite(third, 0)) << "both turns in front were given up";
    writeAndTake(0);
    EXPECT_TRUE(turns.freeForNewcomer());
}

// A writer that died waiting holds its ticket for ever: the next one passes
// over its turn once the slot has been free for the expiry, not before.
TEST_F(WriterTurnsTest, ATurnLeftUnusedOnAFreeSlotIsPassedOverAfterItsExpiry)
{
    slot->hasMessage = true;
    const std::uint64_t dead = turns.takeTicket(0);
    const std::uint64_t waiting = turns.takeTicket(0);
    slot->hasMessage = false;
    WriterTurns::slotFreed(*slot, 10 * kMillisecond);
    // The slot was freed at 10 ms and the dead writer never writes, so the waiting one is told to
    // look again at 10,000,000 + kTurnExpiryNs.
    EXPECT_EQ(turns.lookAgainAt(waiting), 10 * kMillisecond + WriterTurns::kTurnExpiryNs);
    // One nanosecond before the expiry, the dead writer's turn still holds.
    EXPECT_FALSE(turns.mayWrite(waiting, 10 * kMillisecond + WriterTurns::kTurnExpiryNs - 1));
    EXPECT_TRUE(turns.mayWrite(waiting, 10 * kMillisecond + WriterTurns::kTurnExpiryNs));
    EXPECT_TRUE(turns.passedOver(dead));
    // A zero answer means there is no time to look again at.
    EXPECT_EQ(turns.lookAgainAt(waiting), 0) << "in its turn, only a signal or its deadline wakes it";
}
