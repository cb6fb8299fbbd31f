#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

// The layout of a channel's segment, shared by both ends. The mutex and the two
// conditions are the C library's process-shared objects, at the fixed offsets
// checked below; the mutex is robust, so a peer that dies holding it cannot
// freeze the other end (see SlotLock).
namespace IPC {

// Bytes of message data a slot holds; a text also stores its terminating NUL,
// so it has at most kMessageCapacity - 1 characters.
inline constexpr std::size_t kMessageCapacity = 65536;

struct MessageSlot {
    pthread_mutex_t mutex;
    pthread_cond_t dataReady;
    pthread_cond_t slotFree;
    bool hasMessage;
    // Valid bytes in data; a text counts its terminating NUL.
    std::uint64_t length;
    std::uint8_t data[kMessageCapacity];
    // The writers waiting for the slot take it in turn (WriterTurns): the
    // tickets taken so far, the ticket whose turn it is, which of the next 64
    // tickets were given up, and when the turn began or the slot was last
    // freed, in nanoseconds of CLOCK_MONOTONIC.
    std::uint64_t ticketsTaken;
    std::uint64_t turn;
    std::uint64_t givenUp;
    std::int64_t turnStartNs;
};

static_assert(offsetof(MessageSlot, mutex) == 0 && offsetof(MessageSlot, dataReady) == 40
                  && offsetof(MessageSlot, slotFree) == 88 && offsetof(MessageSlot, hasMessage) == 136
                  && offsetof(MessageSlot, length) == 144 && offsetof(MessageSlot, data) == 152
                  && offsetof(MessageSlot, ticketsTaken) == 65688 && offsetof(MessageSlot, turn) == 65696
                  && offsetof(MessageSlot, givenUp) == 65704 && offsetof(MessageSlot, turnStartNs) == 65712,
              "both ends rely on this layout");

// Makes a zero-filled slot usable: a robust process-shared mutex, two
// process-shared conditions, no message. Only the creating end calls it.
void initialiseSlot(MessageSlot& slot);
// A robust process-shared mutex in the state of a fresh one.
void initialiseSlotMutex(pthread_mutex_t& mutex);

} // namespace IPC
