#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "ipc/SharedMemory/MessageSlot.hpp"

namespace IPC {

// A point on the monotonic clock `milliseconds` from now: every wait of a
// channel ends by one, whatever the wall clock does meanwhile.
timespec deadlineIn(int milliseconds);

// The lock of one slot, taken at the latest by a deadline and held for the
// object's life. The slot's mutex is shared with another process, so no wait
// on it or on its conditions is without that deadline. A peer that died
// holding the lock (the robust mutex reports it) leaves its message half
// written or half read: the lock makes the mutex consistent again, drops the
// slot's message and prints one line naming the segment.
class SlotLock {
public:
    SlotLock(MessageSlot& slot, const std::string& segmentName, const timespec& deadline);
    ~SlotLock();

    SlotLock(const SlotLock&) = delete;
    SlotLock& operator=(const SlotLock&) = delete;

    // False when the deadline passed before the lock was free.
    bool held() const { return locked; }

    // Waits on the condition until ready() holds, at most until the
    // deadline; true when it holds with the lock still held.
    template <typename Ready> bool waitFor(pthread_cond_t& condition, Ready ready)
    {
        while (locked && !ready()) {
            if (!waitOnce(condition)) {
                return locked && ready();
            }
        }
        return locked;
    }

    // Waits on the condition once, until it is signalled, `wakeAtNs` (a time
    // of CLOCK_MONOTONIC in nanoseconds; 0 for none) or the deadline, whichever
    // comes first; false once the deadline has passed or the lock could not
    // be taken back.
    bool waitOnceUntil(pthread_cond_t& condition, std::int64_t wakeAtNs);

private:
    // False at the deadline or when the lock could not be taken back.
    bool waitOnce(pthread_cond_t& condition);
    // Whether a lock attempt that returned `result` holds the lock.
    bool settle(int result);
    void dropMessageOfDeadPeer();

    MessageSlot& slot;
    const std::string& segmentName;
    const timespec deadline;
    bool locked = false;
};

} // namespace IPC
