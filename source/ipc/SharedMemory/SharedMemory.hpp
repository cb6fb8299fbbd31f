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

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <boost/interprocess/sync/interprocess_condition.hpp>
#include <boost/interprocess/sync/interprocess_mutex.hpp>

#include "ipc/IIPC.hpp"
#include "ipc/SegmentNames.hpp"

// A channel is one named shared-memory segment holding one message at a time.
// The sender waits (at most kSendTimeoutMs) for the slot to be free, copies the
// bytes in and signals dataReady; the receiving side's reader thread waits for
// dataReady, copies the bytes out, frees the slot (signalling slotFree) and
// queues the text in the inbox, which the receiving thread drains with
// popMessage. The "audio" role creates the segment afresh, the "gui" role opens
// the one the audio side created.
namespace IPC {

// Bytes of message data a slot holds; a text also stores its terminating NUL,
// so it has at most kMessageCapacity - 1 characters.
inline constexpr std::size_t kMessageCapacity = 65536;

// The layout of a segment, shared by both ends.
struct MessageSlot {
    boost::interprocess::interprocess_mutex mutex;
    boost::interprocess::interprocess_condition dataReady;
    boost::interprocess::interprocess_condition slotFree;
    bool hasMessage;
    // Valid bytes in data; a text counts its terminating NUL.
    std::uint64_t length;
    std::uint8_t data[kMessageCapacity];
};

static_assert(offsetof(MessageSlot, mutex) < offsetof(MessageSlot, dataReady)
                  && offsetof(MessageSlot, dataReady) < offsetof(MessageSlot, slotFree)
                  && offsetof(MessageSlot, slotFree) < offsetof(MessageSlot, hasMessage)
                  && offsetof(MessageSlot, hasMessage) < offsetof(MessageSlot, length)
                  && offsetof(MessageSlot, length) < offsetof(MessageSlot, data),
              "both ends rely on this field order");

class SharedMemory : public IIPC {
public:
    static constexpr int kSendTimeoutMs = 5;
    static constexpr int kReaderWaitMs = 100;

    // Role "audio" removes any old segment of that name and creates a fresh
    // zero-filled one (permissions 0600); role "gui" opens the existing one;
    // any other role gives an unconnected object. Throws
    // boost::interprocess::interprocess_exception when the segment cannot be
    // created, opened, sized or mapped, or is too small.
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

    // Waits until the inbox holds a text or the timeout has passed; true when
    // a text is waiting. Takes nothing out of the inbox.
    bool waitForMessage(std::chrono::steady_clock::duration timeout);

private:
    void createSegment();
    static void openSegment(const std::string& segmentName, boost::interprocess::shared_memory_object& object,
                            boost::interprocess::mapped_region& mappedRegion);
    void releaseSegment();

    bool putInSlot(const void* bytes, std::size_t length, int timeoutMs = kSendTimeoutMs);
    // Waits for a message (forever when there is no deadline), copies all of
    // its bytes into bytes and frees the slot. False when none came before the
    // deadline, or when its length was invalid (it is then discarded).
    bool takeMessage(const boost::posix_time::ptime* deadline, std::string& bytes);

    void readerLoop();
    void readOnce(std::string& buffer);

    std::string role;
    std::string name;
    boost::interprocess::shared_memory_object segment;
    boost::interprocess::mapped_region region;
    MessageSlot* slot = nullptr;
    std::unique_ptr<std::thread> readerThread;
    std::atomic<bool> running{false};
    std::deque<std::string> inbox;
    std::mutex inboxMutex;
    std::condition_variable inboxFilled;
};

} // namespace IPC
