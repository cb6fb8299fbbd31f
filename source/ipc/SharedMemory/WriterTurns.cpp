/*
 * Keeps a first-come queue of writers inside the shared slot. ticketsTaken is the next ticket to
 * hand out, turn is the ticket allowed to write, turnStartNs is when that turn began, and givenUp
 * marks later tickets whose writers left.
 */
#include "ipc/SharedMemory/WriterTurns.hpp"

#include <time.h>

namespace IPC {
namespace {

// Only tickets fewer than 64 places behind turn are marked, so the shift stays within the 64-bit
// mask.
constexpr std::uint64_t kMarkedTickets = 64;

} // namespace

std::int64_t WriterTurns::now()
{
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool WriterTurns::freeForNewcomer() const
{
    return !slot.hasMessage && slot.turn == slot.ticketsTaken;
}

std::uint64_t WriterTurns::takeTicket(std::int64_t now)
{
    if (slot.turn == slot.ticketsTaken) {
        // The clock restarts only when the queue is empty. A turn already running keeps its start
        // time.
        slot.turnStartNs = now;
    }
    return slot.ticketsTaken++;
}

bool WriterTurns::mayWrite(std::uint64_t ticket, std::int64_t now)
{
    // A turn is passed over only when the slot is free and the turn has gone unused for
    // kTurnExpiryNs.
    if (slot.turn < ticket && !slot.hasMessage && now - slot.turnStartNs >= kTurnExpiryNs) {
        passTurn(now);
    }
    return slot.turn == ticket && !slot.hasMessage;
}

std::int64_t WriterTurns::lookAgainAt(std::uint64_t ticket) const
{
    return slot.turn < ticket ? slot.turnStartNs + kTurnExpiryNs : 0;
}

void WriterTurns::giveUp(std::uint64_t ticket, std::int64_t now)
{
    if (ticket == slot.turn) {
        passTurn(now);
    } else if (ticket > slot.turn && ticket - slot.turn < kMarkedTickets) {
        slot.givenUp |= std::uint64_t{1} << (ticket - slot.turn);
    }
}

// Bit i of givenUp stands for ticket turn + i.
void WriterTurns::passTurn(std::int64_t now)
{
    // For example, with turn 4, ticketsTaken 7 and ticket 6 given up (givenUp 0b100), one pass
    // gives turn 5. The next lands on 6, sees its bit, skips it and reaches 7, which is clamped to
    // ticketsTaken with givenUp cleared.
    do {
        ++slot.turn;
        slot.givenUp >>= 1;
    } while ((slot.givenUp & 1) != 0 && slot.turn < slot.ticketsTaken);
    if (slot.turn >= slot.ticketsTaken) {
        slot.turn = slot.ticketsTaken;
        slot.givenUp = 0;
    }
    slot.turnStartNs = now;
}

} // namespace IPC
