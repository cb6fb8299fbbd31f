#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include "common/ThrottledLine.hpp"
#include "ipc/IIPC.hpp"
#include "ipc/SegmentNames.hpp"
#include "ipc/SharedMemory/MessageSlot.hpp"

// One message channel: a named shared-memory segment holding one message at a
// time. send() waits at most kSendTimeoutMs for the slot, in turn with other
// senders; a reader thread copies each message out into a bounded inbox that
// popMessage drains, and while the inbox is full leaves the next one in the
// slot so that its sender waits instead of losing it. The "audio" role creates
// and owns the segment (removed when it goes), the "gui" role opens it; a
// segment another running copy owns is never touched. The whole account is in
// docs/shared-memory.md.
namespace IPC {

class SlotLock;

class SharedMemory : public IIPC {
public:
    static constexpr int kSendTimeoutMs = 5;
    // The longest the reader waits on the shared slot in one go; a message or
    // a stop ends the wait sooner.
    static constexpr int kReaderWaitMs = 5000;
    // Far more than the two halves ever have in flight (a preset's
    // parameters at start), and at most 16 MB of the largest texts.
    static constexpr std::size_t kInboxCapacity = 256;
    // Every text is read whole before the next: a text that comes during a
    // flood of the largest texts waits behind a few dozen of them (about 60,
    // each a JSON parse of 64 KB for the engine), not 256.
    static constexpr std::size_t kInboxCapacityBytes = 4 * 1024 * 1024;
    // Long enough for any stall of a loaded machine's receiving thread.
    static constexpr int kRoomWaitMs = 1000;

    // Role "audio" creates a fresh zero-filled segment of that name
    // (permissions 0600), or takes over one of the running user's that a copy
    // which died left; role "gui" opens the existing one; any other role gives
    // an unconnected object. Throws boost::interprocess::interprocess_exception
    // when the segment cannot be created, opened, sized or mapped, is too
    // small, is another user's or not of mode 0600, or is owned by a running
    // copy.
    SharedMemory(const std::string& name, const std::string& role);
    ~SharedMemory() override;

    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    bool connect(const std::string& name) override;
    bool disconnect() override;
    bool isConnected() const override;

    bool send(const std::string& text) override;
    bool send(const std::vector<uint8_t>& bytes) override;
    bool trySend(const std::string& text) override;

    bool receive(std::string& text) override;
    bool receive(std::vector<uint8_t>& bytes) override;

    void startReaderThread();
    void stopReaderThread();

    // The oldest received text, or nothing when the inbox is empty. Never blocks
    // on the segment.
    std::optional<std::string> popMessage();
    // The texts waiting in the inbox.
    std::size_t inboxSize();
    // The texts dropped so far because the inbox was full.
    std::uint64_t droppedCount() const { return droppedMessages.load(std::memory_order_relaxed); }

    // Waits until the inbox holds a text or the timeout has passed; true when
    // a text is waiting. Takes nothing out of the inbox.
    bool waitForMessage(std::chrono::steady_clock::duration timeout);
    // Waits until the inbox holds a text or wakeWaiters is called (also
    // before the wait began); true when a text is waiting. The inbox is this
    // process's own, so this wait needs no deadline.
    bool waitForMessageOrWake();
    // Ends the current or the next waitForMessageOrWake at once; any thread.
    void wakeWaiters();
    // Turns of the reader thread so far: how often it woke.
    std::uint64_t readerTurns() const { return readerTurnCount.load(std::memory_order_relaxed); }

private:
    void createSegment();
    static void openSegment(const std::string& segmentName, boost::interprocess::shared_memory_object& object,
                            boost::interprocess::mapped_region& mappedRegion);
    void releaseSegment();

    bool putInSlot(const void* bytes, std::size_t length, int timeoutMs = kSendTimeoutMs);
    // With the slot's lock held: true once this writer may write, at once or
    // in its turn behind the writers that wait (WriterTurns), before the
    // lock's deadline; a writer that may not wait writes only at once.
    bool waitForTurn(SlotLock& lock, bool mayWait);

    enum class Taken { Message, Nothing, Invalid };
    // Waits for a message at most until the deadline, copies all of its bytes
    // into bytes and frees the slot. A message of invalid length is discarded.
    // The reader also stops waiting when it is stopped.
    Taken takeMessage(const timespec& deadline, std::string& bytes, bool endsAtStop = false);
    // Waits for a message as long as it takes, in steps with deadlines.
    bool takeMessageWhenItComes(std::string& bytes);

    void readerLoop();
    // Wakes the reader wherever it waits, once running is false.
    void wakeReader();
    // Waits until the reader is stopped, at most `timeout`.
    void waitForStop(std::chrono::milliseconds timeout);
    void readOnce(std::string& buffer);
    // Returns once the inbox has room, the reader is stopped or kRoomWaitMs
    // have passed.
    void waitForRoom();
    bool inboxHasRoomLocked() const;
    // Drops are counted and reported by the reader thread only.
    void noteDropped();
    void reportDropsDue();
    void printDropped(std::uint64_t count);

    std::string role;
    std::string name;
    bool ownsSegment = false;
    boost::interprocess::shared_memory_object segment;
    boost::interprocess::mapped_region region;
    MessageSlot* slot = nullptr;
    std::unique_ptr<std::thread> readerThread;
    std::atomic<bool> running{false};
    std::atomic<std::uint64_t> readerTurnCount{0};
    bool wakeRequested = false; // guarded by inboxMutex
    std::deque<std::string> inbox;
    std::size_t inboxBytes = 0; // guarded by inboxMutex
    std::mutex inboxMutex;
    std::condition_variable inboxFilled;
    // Also notified when the reader is stopped.
    std::condition_variable inboxHasRoom;
    std::atomic<std::uint64_t> droppedMessages{0};
    Common::ThrottledLine dropLine;
};

} // namespace IPC
