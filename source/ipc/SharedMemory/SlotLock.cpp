/*
 * Holds the process-shared mutex of one slot for a SlotLock's life and times every lock and
 * condition wait against a CLOCK_MONOTONIC deadline. Each lock or wait result passes through
 * settle. It turns EOWNERDEAD into a held lock after making the mutex consistent and dropping the
 * half-handled message. An ENOTRECOVERABLE mutex is destroyed, initialised again and locked once
 * more.
 */
#include "ipc/SharedMemory/SlotLock.hpp"

#include <cerrno>

#include "common/Console.hpp"
#include "ipc/SharedMemory/WriterTurns.hpp"

namespace IPC {

timespec deadlineIn(int milliseconds)
{
    constexpr long kNanosecondsPerSecond = 1'000'000'000;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The milliseconds are split into whole seconds and the rest in nanoseconds, then carried. For
    // 1500 ms at tv_nsec 800,000,000 the nanoseconds come to 1,300,000,000, giving tv_sec plus 2
    // and tv_nsec 300,000,000.
    const long nanoseconds = now.tv_nsec + static_cast<long>(milliseconds % 1000) * 1'000'000;
    return timespec{now.tv_sec + milliseconds / 1000 + nanoseconds / kNanosecondsPerSecond,
                    nanoseconds % kNanosecondsPerSecond};
}

SlotLock::SlotLock(MessageSlot& slot, const std::string& segmentName, const timespec& deadline)
    : slot(slot)
    , segmentName(segmentName)
    , deadline(deadline)
{
    int result = pthread_mutex_clocklock(&slot.mutex, CLOCK_MONOTONIC, &deadline);
    if (result == ENOTRECOVERABLE) {
        // A peer unlocked it after its owner died without making it
        // consistent; nothing but a new mutex can be locked again.
        pthread_mutex_destroy(&slot.mutex);
        initialiseSlotMutex(slot.mutex);
        // The fresh mutex is tried only once, with the same deadline. A message is dropped only if
        // this lock succeeds.
        result = pthread_mutex_clocklock(&slot.mutex, CLOCK_MONOTONIC, &deadline);
        if (result == 0) {
            dropMessageOfDeadPeer();
        }
    }
    locked = settle(result);
}

SlotLock::~SlotLock()
{
    if (locked) {
        pthread_mutex_unlock(&slot.mutex);
    }
}

bool SlotLock::waitOnce(pthread_cond_t& condition)
{
    const int result = pthread_cond_clockwait(&condition, &slot.mutex, CLOCK_MONOTONIC, &deadline);
    // On a timeout the wait takes the mutex back, so locked stays true and the destructor still
    // unlocks.
    if (result == ETIMEDOUT) {
        return false; // the mutex is held again
    }
    locked = settle(result);
    return locked;
}

bool SlotLock::waitOnceUntil(pthread_cond_t& condition, std::int64_t wakeAtNs)
{
    constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
    const std::int64_t deadlineNs
        = static_cast<std::int64_t>(deadline.tv_sec) * kNanosecondsPerSecond + deadline.tv_nsec;
    // With no early wake time, or one at or after the deadline, this is a plain wait until the
    // deadline.
    if (wakeAtNs <= 0 || wakeAtNs >= deadlineNs) {
        return waitOnce(condition);
    }
    const timespec wakeAt{static_cast<time_t>(wakeAtNs / kNanosecondsPerSecond), wakeAtNs % kNanosecondsPerSecond};
    const int result = pthread_cond_clockwait(&condition, &slot.mutex, CLOCK_MONOTONIC, &wakeAt);
    if (result == ETIMEDOUT) {
        // An early timeout still counts as success, so waitForTurn loops and checks again. That is
        // how an expired turn gets passed over.
        return true; // an early look, before the deadline; the mutex is held again
    }
    locked = settle(result);
    return locked;
}

bool SlotLock::settle(int result)
{
    if (result == EOWNERDEAD) {
        // The mutex is consistent again, but the dead owner may have left the slot half written,
        // so its message is cleared before anyone uses it.
        pthread_mutex_consistent(&slot.mutex);
        dropMessageOfDeadPeer();
        return true;
    }
    return result == 0;
}

void SlotLock::dropMessageOfDeadPeer()
{
    slot.hasMessage = false;
    slot.length = 0;
    WriterTurns::slotFreed(slot, WriterTurns::now());
    // Writers waiting on slotFree are woken so that one of them can use the slot just emptied.
    pthread_cond_broadcast(&slot.slotFree);
    Common::Console::warning("[SharedMemory] A peer died holding the lock of ", segmentName,
                             "; the message in its slot was dropped");
}

} // namespace IPC
