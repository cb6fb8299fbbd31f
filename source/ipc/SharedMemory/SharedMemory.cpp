/*
 * Carries messages between two processes through one shared-memory segment that holds a single
 * MessageSlot. A sender takes the slot's lock (SlotLock), waits for its place among other senders
 * (WriterTurns), copies the bytes in and signals dataReady. The receiving side takes the bytes out
 * under the same lock, clears hasMessage and broadcasts slotFree. The "audio" role claims,
 * zero-fills and initialises the slot, and registers it in OwnedSegments; the "gui" role only maps
 * a slot that already exists. A reader thread moves each text into an inbox guarded by inboxMutex,
 * which popMessage and the wait methods drain; connect and disconnect stop that thread while the
 * mapping changes.
 */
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
#include "ipc/SharedMemory/WriterTurns.hpp"

namespace bip = boost::interprocess;

namespace IPC {
namespace {

// Only these two role strings connect in the constructor; with any other role slot stays null, so
// isConnected is false until connect succeeds.
const std::string kCreatingRole = "audio";
const std::string kOpeningRole = "gui";
// How long the reader rests after an error before it tries again.
constexpr auto kErrorBackoff = std::chrono::milliseconds(100);

// A valid length is 1 to kMessageCapacity. Zero is refused so that every message taken holds at
// least one byte, which lets receive and readOnce pop the trailing NUL without emptying the
// string.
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
        // The slot was built in shared memory by the creating process, so this side only
        // reinterprets the mapped address and constructs nothing.
        slot = static_cast<MessageSlot*>(region.get_address());
    }
}

SharedMemory::~SharedMemory()
{
    // The reader thread is joined first so that it never uses the mapping after releaseSegment
    // unmaps it.
    stopReaderThread();
    if (role == kCreatingRole && slot != nullptr) {
        // These broadcasts are for waiters in the peer process; they wake up and then find the
        // slot unchanged or their deadline passed.
        pthread_cond_broadcast(&slot->slotFree);
        pthread_cond_broadcast(&slot->dataReady);
    }
    releaseSegment();
}

void SharedMemory::createSegment()
{
    // Every step that can throw works on locals, and the members take the segment only at the
    // swaps, so a failed creation leaves this object unconnected.
    bip::shared_memory_object claimed = claimSegment(name);
    claimed.truncate(sizeof(MessageSlot));
    bip::mapped_region mapped(claimed, bip::read_write);
    // The memory is zeroed before placement new and initialiseSlot, so no field of the slot keeps
    // bytes from an earlier use of the segment.
    std::memset(mapped.get_address(), 0, sizeof(MessageSlot));
    MessageSlot* fresh = new (mapped.get_address()) MessageSlot();
    initialiseSlot(*fresh);

    segment.swap(claimed);
    region.swap(mapped);
    slot = fresh;
    OwnedSegments::add(name, descriptorOf(segment));
    // Only a segment created here is owned, so only releaseSegment on this object removes it from
    // OwnedSegments.
    ownsSegment = true;
}

void SharedMemory::openSegment(const std::string& segmentName, bip::shared_memory_object& object,
                               bip::mapped_region& mappedRegion)
{
    bip::shared_memory_object opened = openOwnSegment(segmentName);
    bip::mapped_region mapped(opened, bip::read_write);
    // A segment shorter than MessageSlot would let accesses to the slot run past the mapping, so
    // it is refused before the caller's objects are touched.
    if (mapped.get_size() < sizeof(MessageSlot)) {
        throw bip::interprocess_exception("shared-memory segment is smaller than a message slot");
    }
    // The out parameters change only after a successful open. On failure connect still holds its
    // previous mapping.
    object.swap(opened);
    mappedRegion.swap(mapped);
}

void SharedMemory::releaseSegment()
{
    if (ownsSegment) {
        OwnedSegments::remove(name, descriptorOf(segment));
        ownsSegment = false;
    }
    // slot is cleared before the mapping goes, so isConnected turns false at the same time;
    // swapping in default-constructed objects unmaps the region and closes the handle.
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
        // The new segment is opened and mapped before the old one is released. If it fails, the
        // old connection stays and connect returns false.
        openSegment(segmentName, opened, mapped);
        // Whatever connect maps is only opened, never owned: releaseSegment resets ownsSegment, so
        // a segment created earlier is unregistered at this point.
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
    // Disconnecting cannot fail, and doing it twice is harmless because releaseSegment works on
    // empty members too.
    return true;
}

bool SharedMemory::isConnected() const
{
    return slot != nullptr;
}

bool SharedMemory::send(const std::string& text)
{
    // The terminating NUL is sent along with the text: "hi" goes as 3 bytes. The receiving side
    // strips it.
    return putInSlot(text.c_str(), text.size() + 1);
}

bool SharedMemory::send(const std::vector<uint8_t>& bytes)
{
    // An empty vector stores length 0. takeMessage reports that length as Invalid and the message
    // is discarded.
    return putInSlot(bytes.data(), bytes.size());
}

bool SharedMemory::trySend(const std::string& text)
{
    // A timeout of 0 gives a deadline of now, and waitForTurn is told not to wait. The text goes
    // only if the lock and the slot are free at once and no sender is queued.
    return putInSlot(text.c_str(), text.size() + 1, 0);
}

bool SharedMemory::putInSlot(const void* bytes, std::size_t length, int timeoutMs)
{
    if (!isConnected() || length > kMessageCapacity) {
        return false;
    }
    // The lock waits until the send deadline at most. A held() of false means that deadline passed
    // first, and nothing was written.
    SlotLock lock(*slot, name, deadlineIn(timeoutMs));
    if (!lock.held() || !waitForTurn(lock, timeoutMs > 0)) {
        return false;
    }
    // The copy is skipped for zero bytes, since an empty vector's data() may be null.
    if (length > 0) {
        std::memcpy(slot->data, bytes, length);
    }
    slot->length = length;
    slot->hasMessage = true;
    // A signal is enough because dataReady has one waiter: the reader in the receiving process.
    pthread_cond_signal(&slot->dataReady);
    return true;
}

// A newcomer that finds the slot free with no queue writes without a ticket and leaves turn
// unchanged. Otherwise it queues; for example, with turn 1 and ticketsTaken 3 it gets ticket 3 and
// writes only after tickets 1 and 2 have written, given up or expired.
bool SharedMemory::waitForTurn(SlotLock& lock, bool mayWait)
{
    WriterTurns turns(*slot);
    if (turns.freeForNewcomer()) {
        return true;
    }
    if (!mayWait) {
        return false;
    }
    std::uint64_t ticket = turns.takeTicket(WriterTurns::now());
    // waited starts true so that the first pass checks mayWrite before any wait. It turns false
    // only when waitOnceUntil reports the deadline.
    for (bool waited = true; lock.held();) {
        const std::int64_t now = WriterTurns::now();
        // A writer whose turn went by while it slept cannot reuse its old ticket, so it rejoins at
        // the back of the queue.
        if (turns.passedOver(ticket)) {
            ticket = turns.takeTicket(now);
        }
        if (turns.mayWrite(ticket, now)) {
            turns.wrote(now);
            return true;
        }
        if (!waited) {
            // Giving up passes the turn on, or marks the ticket if others stand ahead of it.
            // Otherwise later writers would wait for this ticket's turn to expire.
            turns.giveUp(ticket, now);
            // The next writer may find the slot free.
            pthread_cond_broadcast(&slot->slotFree);
            break;
        }
        // The wait ends early at the expiry of the turn in front, so a turn left unused by a dead
        // writer is passed over even if nobody signals.
        waited = lock.waitOnceUntil(slot->slotFree, turns.lookAgainAt(ticket));
    }
    return false;
}

SharedMemory::Taken SharedMemory::takeMessage(const timespec& deadline, std::string& bytes, bool endsAtStop)
{
    std::uint64_t length = 0;
    {
        SlotLock lock(*slot, name, deadline);
        // With endsAtStop the wait also ends once running is false. The reader thread uses this so
        // a stop needs no message.
        const bool woken = lock.waitFor(slot->dataReady, [this, endsAtStop] {
            return slot->hasMessage || (endsAtStop && !running);
        });
        if (!woken || !slot->hasMessage) {
            return Taken::Nothing;
        }
        length = slot->length;
        // A message of invalid length is not copied, but the slot is still freed below, so its
        // sender and the senders queued behind it are not held up.
        if (isValidLength(length)) {
            bytes.assign(reinterpret_cast<const char*>(slot->data), length);
        }
        slot->hasMessage = false;
        // The current turn's expiry counts from the moment the slot empties, so the writer whose
        // turn it is gets the whole kTurnExpiryNs to write.
        WriterTurns::slotFreed(*slot, WriterTurns::now());
        // Every waiting writer looks: only the one whose turn it is writes.
        pthread_cond_broadcast(&slot->slotFree);
    }
    // The error is logged after the block has ended and the slot lock is released, so the peer is
    // not held up by logging.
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
        // Nothing also comes back when the lock could not be taken before the deadline, so the
        // loop keeps trying. Only an invalid message makes the result false.
        taken = takeMessage(deadlineIn(kReaderWaitMs), bytes);
    }
    return taken == Taken::Message;
}

bool SharedMemory::receive(std::string& text)
{
    if (!isConnected() || !takeMessageWhenItComes(text)) {
        return false;
    }
    // takeMessageWhenItComes succeeds only for a length of at least 1, so the string is never
    // empty here.
    text.pop_back();
    return true;
}

bool SharedMemory::receive(std::vector<uint8_t>& bytes)
{
    std::string taken;
    if (!isConnected() || !takeMessageWhenItComes(taken)) {
        return false;
    }
    // The bytes are copied unchanged, so a message sent as text still ends in its NUL.
    bytes.assign(taken.begin(), taken.end());
    return true;
}

void SharedMemory::startReaderThread()
{
    // The exchange makes a second start a no-op while the thread runs.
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
    // running is false by now, so wakeReader ends whichever wait the thread is in, and join does
    // not sit out kReaderWaitMs or the hour-long wait.
    wakeReader();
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
    inboxBytes -= oldest.size();
    // Freeing a place wakes the reader if it is in waitForRoom.
    inboxHasRoom.notify_one();
    return oldest;
}

bool SharedMemory::waitForMessage(std::chrono::steady_clock::duration timeout)
{
    std::unique_lock<std::mutex> lock(inboxMutex);
    // The predicate is checked again on every wake, so a spurious wakeup does not return false
    // early.
    return inboxFilled.wait_for(lock, timeout, [this] {
        return !inbox.empty();
    });
}

bool SharedMemory::waitForMessageOrWake()
{
    std::unique_lock<std::mutex> lock(inboxMutex);
    inboxFilled.wait(lock, [this] {
        return !inbox.empty() || wakeRequested;
    });
    // The flag is cleared so one wakeWaiters ends one wait. A wake that came before this call
    // ended it at once through the predicate.
    wakeRequested = false;
    return !inbox.empty();
}

void SharedMemory::wakeWaiters()
{
    {
        std::lock_guard<std::mutex> lock(inboxMutex);
        // The flag is set under the mutex, so a waiter cannot check the predicate, miss the flag
        // and then sleep through the notify.
        wakeRequested = true;
    }
    inboxFilled.notify_all();
}

// Taking each lock before signalling means the reader either sees running
// false when it checks, or is already waiting and gets the signal.
void SharedMemory::wakeReader()
{
    {
        std::lock_guard<std::mutex> lock(inboxMutex);
    }
    inboxHasRoom.notify_all();
    if (isConnected()) {
        // The lock waits kRoomWaitMs at most. If it cannot be had, no broadcast is sent, and the
        // reader's own deadline ends its wait within kReaderWaitMs.
        SlotLock lock(*slot, name, deadlineIn(kRoomWaitMs));
        if (lock.held()) {
            pthread_cond_broadcast(&slot->dataReady);
        }
    }
}

void SharedMemory::waitForStop(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(inboxMutex);
    // The wait is on inboxHasRoom because wakeReader notifies that condition when the thread is
    // stopped.
    inboxHasRoom.wait_for(lock, timeout, [this] {
        return !running;
    });
}

void SharedMemory::readerLoop()
{
    std::string buffer;
    while (running) {
        // Every pass counts, whether it read, idled unconnected or backed off after an error.
        readerTurnCount.fetch_add(1, std::memory_order_relaxed);
        if (!isConnected()) {
            // Only connect() gives it a segment, and it restarts the reader.
            // The wait is on this process's own condition: an hour at a time
            // is as good as for ever.
            waitForStop(std::chrono::hours(1));
            continue;
        }
        try {
            readOnce(buffer);
            reportDropsDue();
        } catch (const std::exception& error) {
            LOG_ERROR("[SharedMemory] Reader thread error: %s", error.what());
            // The back-off wait ends at once on a stop, so stopping is not delayed by an error.
            waitForStop(kErrorBackoff);
        }
    }
}

void SharedMemory::readOnce(std::string& buffer)
{
    // While the inbox is full, the next message stays in the slot for up to kRoomWaitMs and its
    // sender keeps waiting. After that the message is taken anyway and dropped if there is still
    // no room.
    waitForRoom();
    if (!running || takeMessage(deadlineIn(kReaderWaitMs), buffer, true) != Taken::Message) {
        return;
    }
    // The last byte is the text's terminating NUL.
    buffer.pop_back();
    bool kept = false;
    {
        std::lock_guard<std::mutex> lock(inboxMutex);
        if (inboxHasRoomLocked()) {
            inboxBytes += buffer.size();
            // Both the byte total and the deque change under inboxMutex, so inboxHasRoomLocked
            // always sees the two in agreement.
            inbox.push_back(std::move(buffer));
            kept = true;
        }
    }
    if (kept) {
        inboxFilled.notify_all();
    } else {
        noteDropped();
    }
    // clear puts the moved-from or refused buffer back into an empty state for the next pass.
    buffer.clear();
}

void SharedMemory::waitForRoom()
{
    std::unique_lock<std::mutex> lock(inboxMutex);
    inboxHasRoom.wait_for(lock, std::chrono::milliseconds(kRoomWaitMs), [this] {
        return !running || inboxHasRoomLocked();
    });
}

bool SharedMemory::inboxHasRoomLocked() const
{
    // The byte check is made before a text is added, so the total can pass the cap by one text.
    // For example, 4 MiB less one byte still has room for one more text of any size.
    return inbox.size() < kInboxCapacity && inboxBytes < kInboxCapacityBytes;
}

void SharedMemory::noteDropped()
{
    // The count rises for every drop. Whether a line is printed now depends on dropLine.occur, and
    // the number printed is what dropLine.take returns.
    droppedMessages.fetch_add(1, std::memory_order_relaxed);
    const auto now = Common::ThrottledLine::Clock::now();
    if (dropLine.occur(now)) {
        printDropped(dropLine.take(now));
    }
}

void SharedMemory::reportDropsDue()
{
    // Called after each pass, this prints drops that dropLine held back once dropLine.due reports
    // a nonzero count.
    if (dropLine.hasUnreported()) {
        if (const std::uint64_t count = dropLine.due(Common::ThrottledLine::Clock::now())) {
            printDropped(count);
        }
    }
}

void SharedMemory::printDropped(std::uint64_t count)
{
    // The noun follows the count: 1 prints "message", any other count prints "messages".
    Common::Console::warning("[SharedMemory] Dropped ", count, count == 1 ? " message" : " messages", " on ", name,
                             ": its inbox was full");
}

} // namespace IPC
