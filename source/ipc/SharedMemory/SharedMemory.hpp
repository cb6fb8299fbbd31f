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

#include "ipc/IIPC.hpp"
#include "ipc/SegmentNames.hpp"
#include "ipc/SharedMemory/MessageSlot.hpp"

// A channel is one named shared-memory segment holding one message at a time.
// The sender waits (at most kSendTimeoutMs) for the slot to be free, copies the
// bytes in and signals dataReady; the receiving side's reader thread waits for
// dataReady, copies the bytes out, frees the slot (signalling slotFree) and
// queues the text in the inbox, which the receiving thread drains with
// popMessage. The "audio" role creates the segment, the "gui" role opens the
// one the audio side created.
//
// The creating end owns its segment for its life (an exclusive flock on the
// segment, which the kernel lets go when the process dies) and removes it
// when it goes, or when the process exits. A segment that no one owns was
// left by a copy that died: a creating end takes it over and makes it fresh.
// One that is owned belongs to a running copy and is never touched.
namespace IPC {

class SharedMemory : public IIPC {
public:
    static constexpr int kSendTimeoutMs = 5;
    static constexpr int kReaderWaitMs = 100;

    // Role "audio" creates a fresh zero-filled segment of that name
    // (permissions 0600), or takes over one that a copy which died left;
    // role "gui" opens the existing one; any other role gives an unconnected
    // object. Throws boost::interprocess::interprocess_exception when the
    // segment cannot be created, opened, sized or mapped, is too small, or is
    // owned by a running copy.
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

    enum class Taken { Message, Nothing, Invalid };
    // Waits for a message at most until the deadline, copies all of its bytes
    // into bytes and frees the slot. A message of invalid length is discarded.
    Taken takeMessage(const timespec& deadline, std::string& bytes);
    // Waits for a message as long as it takes, in steps with deadlines.
    bool takeMessageWhenItComes(std::string& bytes);

    void readerLoop();
    void readOnce(std::string& buffer);

    std::string role;
    std::string name;
    bool ownsSegment = false;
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
