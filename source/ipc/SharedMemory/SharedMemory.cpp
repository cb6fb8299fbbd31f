#include "ipc/SharedMemory/SharedMemory.hpp"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <exception>
#include <new>

#include <boost/interprocess/exceptions.hpp>

#include "common/Console.hpp"
#include "common/Logger.hpp"
#include "ipc/SharedMemory/OwnedSegments.hpp"
#include "ipc/SharedMemory/SegmentClaim.hpp"
#include "ipc/SharedMemory/SlotLock.hpp"

namespace bip = boost::interprocess;

namespace IPC {
namespace {

const std::string kCreatingRole = "audio";
const std::string kOpeningRole = "gui";

bool isValidLength(std::uint64_t length)
{
    return length >= 1 && length <= kMessageCapacity;
}

} // namespace

SharedMemory::SharedMemory(const std::string& name, const std::string& role) : role(role), name(name)
{
    if (role == kCreatingRole) {
        createSegment();
    } else if (role == kOpeningRole) {
        openSegment(name, segment, region);
        slot = static_cast<MessageSlot*>(region.get_address());
    }
}

SharedMemory::~SharedMemory()
{
    stopReaderThread();
    if (role == kCreatingRole && slot != nullptr) {
        pthread_cond_broadcast(&slot->slotFree);
        pthread_cond_broadcast(&slot->dataReady);
    }
    releaseSegment();
}

void SharedMemory::createSegment()
{
    bip::shared_memory_object claimed = claimSegment(name);
    claimed.truncate(sizeof(MessageSlot));
    bip::mapped_region mapped(claimed, bip::read_write);
    std::memset(mapped.get_address(), 0, sizeof(MessageSlot));
    MessageSlot* fresh = new (mapped.get_address()) MessageSlot();
    initialiseSlot(*fresh);

    segment.swap(claimed);
    region.swap(mapped);
    slot = fresh;
    OwnedSegments::add(name, descriptorOf(segment));
    ownsSegment = true;
}

void SharedMemory::openSegment(const std::string& segmentName, bip::shared_memory_object& object,
                               bip::mapped_region& mappedRegion)
{
    bip::shared_memory_object opened = openOwnSegment(segmentName);
    bip::mapped_region mapped(opened, bip::read_write);
    if (mapped.get_size() < sizeof(MessageSlot)) {
        throw bip::interprocess_exception("shared-memory segment is smaller than a message slot");
    }
    object.swap(opened);
    mappedRegion.swap(mapped);
}

void SharedMemory::releaseSegment()
{
    if (ownsSegment) {
        OwnedSegments::remove(name, descriptorOf(segment));
        ownsSegment = false;
    }
    slot = nullptr;
    bip::mapped_region unmapped;
    region.swap(unmapped);
    bip::shared_memory_object closed;
    segment.swap(closed);
}

bool SharedMemory::connect(const std::string& segmentName)
{
    // The reader thread uses the mapping; it must not run while it changes.
    const bool wasReading = running;
    stopReaderThread();
    bool connected = true;
    try {
        bip::shared_memory_object opened;
        bip::mapped_region mapped;
        openSegment(segmentName, opened, mapped);
        releaseSegment();
        segment.swap(opened);
        region.swap(mapped);
        slot = static_cast<MessageSlot*>(region.get_address());
        name = segmentName;
    } catch (const bip::interprocess_exception& error) {
        Common::Console::err("SharedMemory::connect failed: ", error.what());
        connected = false;
    }
    if (wasReading) {
        startReaderThread();
    }
    return connected;
}

bool SharedMemory::disconnect()
{
    const bool wasReading = running;
    stopReaderThread();
    releaseSegment();
    if (wasReading) {
        startReaderThread();
    }
    return true;
}

bool SharedMemory::isConnected() const
{
    return slot != nullptr;
}

bool SharedMemory::send(const std::string& text)
{
    return putInSlot(text.c_str(), text.size() + 1);
}

bool SharedMemory::send(const std::vector<uint8_t>& bytes)
{
    return putInSlot(bytes.data(), bytes.size());
}

bool SharedMemory::trySend(const std::string& text)
{
    return putInSlot(text.c_str(), text.size() + 1, 0);
}

bool SharedMemory::putInSlot(const void* bytes, std::size_t length, int timeoutMs)
{
    if (!isConnected() || length > kMessageCapacity) {
        return false;
    }
    SlotLock lock(*slot, name, deadlineIn(timeoutMs));
    const bool slotIsFree = lock.waitFor(slot->slotFree, [this] {
        return !slot->hasMessage;
    });
    if (!slotIsFree) {
        return false;
    }
    if (length > 0) {
        std::memcpy(slot->data, bytes, length);
    }
    slot->length = length;
    slot->hasMessage = true;
    pthread_cond_signal(&slot->dataReady);
    return true;
}

SharedMemory::Taken SharedMemory::takeMessage(const timespec& deadline, std::string& bytes)
{
    std::uint64_t length = 0;
    {
        SlotLock lock(*slot, name, deadline);
        const bool messageArrived = lock.waitFor(slot->dataReady, [this] {
            return slot->hasMessage;
        });
        if (!messageArrived) {
            return Taken::Nothing;
        }
        length = slot->length;
        if (isValidLength(length)) {
            bytes.assign(reinterpret_cast<const char*>(slot->data), length);
        }
        slot->hasMessage = false;
        pthread_cond_signal(&slot->slotFree);
    }
    if (!isValidLength(length)) {
        LOG_ERROR("[SharedMemory] Discarded a message of invalid length %" PRIu64 " on %s", length, name.c_str());
        return Taken::Invalid;
    }
    return Taken::Message;
}

bool SharedMemory::takeMessageWhenItComes(std::string& bytes)
{
    Taken taken = Taken::Nothing;
    while (taken == Taken::Nothing) {
        taken = takeMessage(deadlineIn(kReaderWaitMs), bytes);
    }
    return taken == Taken::Message;
}

bool SharedMemory::receive(std::string& text)
{
    if (!isConnected() || !takeMessageWhenItComes(text)) {
        return false;
    }
    text.pop_back();
    return true;
}

bool SharedMemory::receive(std::vector<uint8_t>& bytes)
{
    std::string taken;
    if (!isConnected() || !takeMessageWhenItComes(taken)) {
        return false;
    }
    bytes.assign(taken.begin(), taken.end());
    return true;
}

void SharedMemory::startReaderThread()
{
    if (running.exchange(true)) {
        return;
    }
    readerThread = std::make_unique<std::thread>(&SharedMemory::readerLoop, this);
    LOG_INFO("SharedMemory reader thread started for %s", role.c_str());
}

void SharedMemory::stopReaderThread()
{
    if (!running.exchange(false)) {
        return;
    }
    if (readerThread && readerThread->joinable()) {
        readerThread->join();
    }
    LOG_INFO("SharedMemory reader thread stopped for %s", role.c_str());
}

std::size_t SharedMemory::inboxSize()
{
    std::lock_guard<std::mutex> lock(inboxMutex);
    return inbox.size();
}

std::optional<std::string> SharedMemory::popMessage()
{
    std::lock_guard<std::mutex> lock(inboxMutex);
    if (inbox.empty()) {
        return std::nullopt;
    }
    std::string oldest = std::move(inbox.front());
    inbox.pop_front();
    inboxHasRoom.notify_one();
    return oldest;
}

bool SharedMemory::waitForMessage(std::chrono::steady_clock::duration timeout)
{
    std::unique_lock<std::mutex> lock(inboxMutex);
    return inboxFilled.wait_for(lock, timeout, [this] {
        return !inbox.empty();
    });
}

void SharedMemory::readerLoop()
{
    std::string buffer;
    while (running) {
        if (!isConnected()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kReaderWaitMs));
            continue;
        }
        try {
            readOnce(buffer);
            reportDropsDue();
        } catch (const std::exception& error) {
            LOG_ERROR("[SharedMemory] Reader thread error: %s", error.what());
            std::this_thread::sleep_for(std::chrono::milliseconds(kReaderWaitMs));
        }
    }
}

void SharedMemory::readOnce(std::string& buffer)
{
    waitForRoom();
    if (!running || takeMessage(deadlineIn(kReaderWaitMs), buffer) != Taken::Message) {
        return;
    }
    // The last byte is the text's terminating NUL.
    buffer.pop_back();
    bool kept = false;
    {
        std::lock_guard<std::mutex> lock(inboxMutex);
        if (inbox.size() < kInboxCapacity) {
            inbox.push_back(std::move(buffer));
            kept = true;
        }
    }
    if (kept) {
        inboxFilled.notify_all();
    } else {
        noteDropped();
    }
    buffer.clear();
}

void SharedMemory::waitForRoom()
{
    std::unique_lock<std::mutex> lock(inboxMutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRoomWaitMs);
    for (auto now = std::chrono::steady_clock::now(); running && inbox.size() >= kInboxCapacity && now < deadline;
         now = std::chrono::steady_clock::now()) {
        // In steps, to notice a stop.
        inboxHasRoom.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(kReaderWaitMs)));
    }
}

void SharedMemory::noteDropped()
{
    droppedMessages.fetch_add(1, std::memory_order_relaxed);
    const auto now = Common::ThrottledLine::Clock::now();
    if (dropLine.occur(now)) {
        printDropped(dropLine.take(now));
    }
}

void SharedMemory::reportDropsDue()
{
    if (dropLine.hasUnreported()) {
        if (const std::uint64_t count = dropLine.due(Common::ThrottledLine::Clock::now())) {
            printDropped(count);
        }
    }
}

void SharedMemory::printDropped(std::uint64_t count)
{
    Common::Console::warning("[SharedMemory] Dropped ", count, count == 1 ? " message" : " messages", " on ", name,
                             ": its inbox was full");
}

} // namespace IPC
