#pragma once

#include <cstdint>

#include "ipc/SharedMemory/MessageSlot.hpp"

namespace IPC {

// The order in which the writers of one slot get it: a writer that finds the
// slot busy, or others waiting, takes a ticket and writes only in its turn,
// first come first served, so that a peer sending as fast as the slot frees
// cannot take it again and again from one that waits. Every call is made with
// the slot's lock held; times are nanoseconds of CLOCK_MONOTONIC.
//
// A writer that gives up leaves its turn to the next one. One that died
// waiting, or stopped for longer than kTurnExpiryNs while its turn had the
// slot free, is passed over by the next writer, so a dead peer costs the
// others that long per ticket it held.
class WriterTurns {
public:
    static constexpr std::int64_t kTurnExpiryNs = 5'000'000;

    explicit WriterTurns(MessageSlot& slot) : slot(slot) {}

    // Whether a writer that comes now may write at once: the slot is free
    // and no one waits for it.
    bool freeForNewcomer() const;
    // A place in the queue behind the writers waiting now.
    std::uint64_t takeTicket(std::int64_t now);
    // Whether the ticket's writer may write now, once turns left unused past
    // their expiry have been passed over.
    bool mayWrite(std::uint64_t ticket, std::int64_t now);
    // Whether the ticket's turn was passed over while its writer slept.
    bool passedOver(std::uint64_t ticket) const { return slot.turn > ticket; }
    // When the writer of `ticket` should look again at the latest, if nothing
    // wakes it: the expiry of the turn in front of it, or never (0).
    std::int64_t lookAgainAt(std::uint64_t ticket) const;
    // The turn's writer wrote: the next one's turn begins.
    void wrote(std::int64_t now) { passTurn(now); }
    // The ticket's writer leaves without writing.
    void giveUp(std::uint64_t ticket, std::int64_t now);
    // The reader emptied the slot: the current turn's expiry counts from now.
    static void slotFreed(MessageSlot& slot, std::int64_t now) { slot.turnStartNs = now; }

    static std::int64_t now();

private:
    void passTurn(std::int64_t now);

    MessageSlot& slot;
};

} // namespace IPC
