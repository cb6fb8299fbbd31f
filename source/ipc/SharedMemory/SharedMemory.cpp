#include "ipc/SharedMemory/SharedMemory.hpp"

#include <chrono>
#include <cinttypes>
#include <cstring>
#include <exception>
#include <new>

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/permissions.hpp>
#include <boost/interprocess/sync/scoped_lock.hpp>

#include "common/Console.hpp"
#include "common/Logger.hpp"

namespace bip = boost::interprocess;

namespace IPC {
namespace {

const std::string kCreatingRole = "audio";
const std::string kOpeningRole = "gui";
constexpr unsigned kOwnerReadWrite = 0600;

// The conditions take an absolute ptime that Boost reads as UTC, so the
// deadline must come from universal time, never local time.
boost::posix_time::ptime deadlineIn(int milliseconds)
{
    return boost::posix_time::microsec_clock::universal_time() + boost::posix_time::milliseconds(milliseconds);
}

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
        slot->slotFree.notify_all();
        slot->dataReady.notify_all();
    }
    releaseSegment();
}

void SharedMemory::createSegment()
{
    bip::shared_memory_object::remove(name.c_str());
    bip::shared_memory_object created(bip::create_only, name.c_str(), bip::read_write,
                                      bip::permissions(kOwnerReadWrite));
    created.truncate(sizeof(MessageSlot));
    bip::mapped_region mapped(created, bip::read_write);
    std::memset(mapped.get_address(), 0, sizeof(MessageSlot));
    MessageSlot* fresh = new (mapped.get_address()) MessageSlot();
    fresh->hasMessage = false;
    fresh->length = 0;

    segment.swap(created);
    region.swap(mapped);
    slot = fresh;
}

void SharedMemory::openSegment(const std::string& segmentName, bip::shared_memory_object& object,
                               bip::mapped_region& mappedRegion)
{
    bip::shared_memory_object opened(bip::open_only, segmentName.c_str(), bip::read_write);
    bip::mapped_region mapped(opened, bip::read_write);
    if (mapped.get_size() < sizeof(MessageSlot)) {
        throw bip::interprocess_exception("shared-memory segment is smaller than a message slot");
    }
    object.swap(opened);
    mappedRegion.swap(mapped);
}

void SharedMemory::releaseSegment()
{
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
    bip::scoped_lock<bip::interprocess_mutex> lock(slot->mutex);
    const bool slotIsFree = slot->slotFree.timed_wait(lock, deadlineIn(timeoutMs), [this] {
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
    slot->dataReady.notify_one();
    return true;
}

bool SharedMemory::takeMessage(const boost::posix_time::ptime* deadline, std::string& bytes)
{
    std::uint64_t length = 0;
    {
        bip::scoped_lock<bip::interprocess_mutex> lock(slot->mutex);
        const auto messageArrived = [this] {
            return slot->hasMessage;
        };
        if (deadline == nullptr) {
            slot->dataReady.wait(lock, messageArrived);
        } else if (!slot->dataReady.timed_wait(lock, *deadline, messageArrived)) {
            return false;
        }
        length = slot->length;
        if (isValidLength(length)) {
            bytes.assign(reinterpret_cast<const char*>(slot->data), length);
        }
        slot->hasMessage = false;
        slot->slotFree.notify_one();
    }
    if (!isValidLength(length)) {
        LOG_ERROR("[SharedMemory] Discarded a message of invalid length %" PRIu64 " on %s", length, name.c_str());
        return false;
    }
    return true;
}

bool SharedMemory::receive(std::string& text)
{
    if (!isConnected() || !takeMessage(nullptr, text)) {
        return false;
    }
    text.pop_back();
    return true;
}

bool SharedMemory::receive(std::vector<uint8_t>& bytes)
{
    std::string taken;
    if (!isConnected() || !takeMessage(nullptr, taken)) {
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

std::optional<std::string> SharedMemory::popMessage()
{
    std::lock_guard<std::mutex> lock(inboxMutex);
    if (inbox.empty()) {
        return std::nullopt;
    }
    std::string oldest = std::move(inbox.front());
    inbox.pop_front();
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
        } catch (const std::exception& error) {
            LOG_ERROR("[SharedMemory] Reader thread error: %s", error.what());
            std::this_thread::sleep_for(std::chrono::milliseconds(kReaderWaitMs));
        }
    }
}

void SharedMemory::readOnce(std::string& buffer)
{
    const boost::posix_time::ptime deadline = deadlineIn(kReaderWaitMs);
    if (!takeMessage(&deadline, buffer)) {
        return;
    }
    // The last byte is the text's terminating NUL.
    buffer.pop_back();
    {
        std::lock_guard<std::mutex> lock(inboxMutex);
        inbox.push_back(std::move(buffer));
    }
    inboxFilled.notify_all();
    buffer.clear();
}

} // namespace IPC
