#include "ipc/SharedMemory/SharedMemory.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/EventDispatcher.hpp"
#include "ipc/SharedMemory/SlotLock.hpp"
#include "support/CapturedStderr.hpp"
#include "support/ChannelFlood.hpp"
#include "support/Polling.hpp"
#include "support/Repeating.hpp"
#include "support/TestSegments.hpp"
#include "support/TextLines.hpp"

namespace bip = boost::interprocess;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Each test gets a segment name of its own, so these tests may run in parallel.
std::string uniqueSegmentName()
{
    static int counter = 0;
    return "qv_channel_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

std::optional<std::string> waitForMessage(IPC::SharedMemory& channel, std::chrono::milliseconds timeout = 2s)
{
    const auto deadline = Clock::now() + timeout;
    do {
        if (auto text = channel.popMessage()) {
            return text;
        }
        std::this_thread::sleep_for(100us);
    } while (Clock::now() < deadline);
    return std::nullopt;
}

// Sends until the channel accepts the text: a loaded machine may keep the
// reader from freeing the slot within the send time-out.
bool sendSurely(IPC::SharedMemory& channel, const std::string& text)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (channel.send(text)) {
            return true;
        }
    }
    return false;
}

class SharedMemoryTest : public testing::Test {
protected:
    void TearDown() override { bip::shared_memory_object::remove(name.c_str()); }

    // The sending end opens the segment that the receiving end created.
    IPC::SharedMemory& receiver()
    {
        if (!receiving) {
            receiving.emplace(name, "audio");
        }
        return *receiving;
    }
    IPC::SharedMemory& sender()
    {
        receiver();
        if (!sending) {
            sending.emplace(name, "gui");
        }
        return *sending;
    }

    const std::string name = uniqueSegmentName();
    std::optional<IPC::SharedMemory> receiving;
    std::optional<IPC::SharedMemory> sending;
};

// Runs its test with the process's time zone far from UTC, where a deadline
// taken from local time would be hours off.
class SharedMemoryTimeZoneTest : public SharedMemoryTest, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        if (const char* zone = std::getenv("TZ")) {
            savedZone = zone;
        }
        setenv("TZ", GetParam(), 1);
        tzset();
    }
    void TearDown() override
    {
        sending.reset();
        receiving.reset();
        if (savedZone) {
            setenv("TZ", savedZone->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        SharedMemoryTest::TearDown();
    }

    std::optional<std::string> savedZone;
};

} // namespace

TEST_F(SharedMemoryTest, TextsUpToTheCapacityTravelWhole)
{
    receiver().startReaderThread();
    const std::size_t sizes[] = {0, 1, 200, IPC::kMessageCapacity - 1};
    for (std::size_t size : sizes) {
        std::string text(size, 'x');
        for (std::size_t i = 0; i < size; ++i) {
            text[i] = static_cast<char>('a' + i % 26);
        }
        ASSERT_TRUE(sender().send(text)) << size;
        const std::optional<std::string> received = waitForMessage(receiver());
        ASSERT_TRUE(received.has_value()) << size;
        EXPECT_EQ(*received, text) << size;
    }
}

TEST_F(SharedMemoryTest, TooLongMessagesAreRefusedWithoutTouchingTheSlot)
{
    EXPECT_FALSE(sender().send(std::string(IPC::kMessageCapacity, 'x')));
    EXPECT_FALSE(sender().send(std::vector<uint8_t>(IPC::kMessageCapacity + 1, 1)));
    // The slot is still free: a fitting message goes in at once, and is the
    // only one there.
    ASSERT_TRUE(sender().send(std::vector<uint8_t>(IPC::kMessageCapacity, 7)));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(receiver().receive(bytes));
    EXPECT_EQ(bytes, std::vector<uint8_t>(IPC::kMessageCapacity, 7));
    ASSERT_TRUE(sender().send("after"));
    std::string text;
    ASSERT_TRUE(receiver().receive(text));
    EXPECT_EQ(text, "after");
}

TEST_F(SharedMemoryTest, ThousandMessagesArriveCompleteAndInOrder)
{
    receiver().startReaderThread();
    constexpr int kCount = 1000;
    std::thread writer([this] {
        for (int i = 0; i < kCount; ++i) {
            EXPECT_TRUE(sendSurely(sender(), "message " + std::to_string(i) + std::string(i % 300, '.')));
        }
    });
    for (int i = 0; i < kCount; ++i) {
        const std::optional<std::string> received = waitForMessage(receiver());
        ASSERT_TRUE(received.has_value()) << i;
        ASSERT_EQ(*received, "message " + std::to_string(i) + std::string(i % 300, '.'));
    }
    writer.join();
    EXPECT_FALSE(receiver().popMessage().has_value());
}

TEST_F(SharedMemoryTest, WaitingForAMessageEndsWhenOneArrivesOrAtTheTimeout)
{
    receiver().startReaderThread();
    sender();
    EXPECT_FALSE(receiver().waitForMessage(20ms));

    std::thread writer([this] {
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(sendSurely(sender(), "wake up"));
    });
    const auto waitStart = Clock::now();
    EXPECT_TRUE(receiver().waitForMessage(10s));
    EXPECT_LT(Clock::now() - waitStart, 5s);
    writer.join();
    EXPECT_TRUE(receiver().waitForMessage(0ms)) << "waiting takes nothing out of the inbox";
    EXPECT_EQ(receiver().popMessage(), "wake up");
}

TEST_F(SharedMemoryTest, StoppedReaderKeepsItsInboxAndLeavesLaterMessagesInTheSlot)
{
    EXPECT_FALSE(receiver().popMessage().has_value());
    receiver().startReaderThread();
    receiver().startReaderThread();
    ASSERT_TRUE(sendSurely(sender(), "kept"));
    ASSERT_TRUE(sendSurely(sender(), "second"));
    // Once "second" has been taken from the slot, "kept" is in the inbox.
    ASSERT_TRUE(sendSurely(sender(), "unread"));
    receiver().stopReaderThread();
    receiver().stopReaderThread();
    // The slot still holds "unread" (unless the reader took it just before
    // stopping); a further message meets a full slot.
    EXPECT_EQ(waitForMessage(receiver()), "kept");
    EXPECT_EQ(waitForMessage(receiver()), "second");
    const std::optional<std::string> raced = receiver().popMessage();
    if (raced) {
        EXPECT_EQ(*raced, "unread");
    } else {
        EXPECT_FALSE(sender().send("dropped"));
        std::string text;
        ASSERT_TRUE(receiver().receive(text));
        EXPECT_EQ(text, "unread");
    }
}

TEST_F(SharedMemoryTest, ChannelsOfOtherRolesHaveNoSegment)
{
    IPC::SharedMemory unconnected(name, "mixer");
    EXPECT_FALSE(unconnected.isConnected());
    EXPECT_FALSE(unconnected.send("text"));
    EXPECT_FALSE(unconnected.send(std::vector<uint8_t>{1, 2}));
    std::string text;
    EXPECT_FALSE(unconnected.receive(text));
    unconnected.startReaderThread();
    EXPECT_FALSE(waitForMessage(unconnected, 20ms).has_value());
}

TEST_F(SharedMemoryTest, CreatedSegmentIsFreshPrivateAndSlotSized)
{
    ASSERT_TRUE(sender().send("left behind"));
    // A new creating end replaces the segment: the old message is gone and
    // the slot is free at once.
    sending.reset();
    receiving.reset();
    ASSERT_TRUE(sender().send("fresh"));
    std::string text;
    ASSERT_TRUE(receiver().receive(text));
    EXPECT_EQ(text, "fresh");

    struct stat info {};
    ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), sizeof(IPC::MessageSlot));
}

TEST_F(SharedMemoryTest, OpeningEndRefusesASegmentTooSmallForASlot)
{
    bip::shared_memory_object small(bip::create_only, name.c_str(), bip::read_write);
    small.truncate(64);
    EXPECT_THROW(IPC::SharedMemory(name, "gui"), bip::interprocess_exception);
    EXPECT_THROW(IPC::SharedMemory("qv_channel_test_missing", "gui"), bip::interprocess_exception);

    IPC::SharedMemory other(name, "mixer");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(other.connect(name));
    EXPECT_FALSE(other.connect("qv_channel_test_missing"));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.rfind("SharedMemory::connect failed: ", 0), 0U) << printed;
    EXPECT_FALSE(other.isConnected());
}

TEST_F(SharedMemoryTest, ReconnectsWhileItsReaderRuns)
{
    const TestSupport::PrivateSegment other("qv_channel_test");
    const std::string& otherName = other.name;
    IPC::SharedMemory otherReceiver(otherName, "audio");
    IPC::SharedMemory otherSender(otherName, "gui");

    receiver().startReaderThread();
    EXPECT_TRUE(receiver().disconnect());
    EXPECT_FALSE(receiver().isConnected());
    ASSERT_TRUE(receiver().connect(otherName));
    EXPECT_TRUE(receiver().isConnected());
    ASSERT_TRUE(otherSender.send("via the other segment"));
    EXPECT_EQ(waitForMessage(receiver()), "via the other segment");
}

// A corrupt length in the slot must neither be read past the data nor wedge
// the channel: the message is discarded, logged, and the slot freed.
TEST_F(SharedMemoryTest, MessagesOfInvalidLengthAreDiscardedAndTheChannelGoesOn)
{
    receiver().startReaderThread();
    bip::shared_memory_object object(bip::open_only, name.c_str(), bip::read_write);
    bip::mapped_region region(object, bip::read_write);
    auto* slot = static_cast<IPC::MessageSlot*>(region.get_address());

    for (std::uint64_t badLength : {std::uint64_t{IPC::kMessageCapacity + 1}, std::uint64_t{1} << 62}) {
        testing::internal::CaptureStderr();
        {
            const IPC::SlotLock lock(*slot, name, IPC::deadlineIn(10000));
            ASSERT_TRUE(lock.held()) << "the reader keeps the slot locked";
            slot->length = badLength;
            slot->hasMessage = true;
            pthread_cond_signal(&slot->dataReady);
        }
        ASSERT_TRUE(sendSurely(sender(), "next"));
        EXPECT_EQ(waitForMessage(receiver()), "next");
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("Discarded a message of invalid length " + std::to_string(badLength)), std::string::npos)
            << printed;
    }

    testing::internal::CaptureStderr();
    ASSERT_TRUE(sender().send(std::vector<uint8_t>{}));
    ASSERT_TRUE(sendSurely(sender(), "after empty"));
    EXPECT_EQ(waitForMessage(receiver()), "after empty");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid length 0"), std::string::npos);
    EXPECT_FALSE(receiver().popMessage().has_value());
}

TEST_P(SharedMemoryTimeZoneTest, SendToAFullSlotGivesUpAfterFiveMilliseconds)
{
    ASSERT_TRUE(sender().send("first"));
    const auto start = Clock::now();
    EXPECT_FALSE(sender().send("second"));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 4ms);
    EXPECT_LT(waited, 2s);

    receiver().startReaderThread();
    EXPECT_EQ(waitForMessage(receiver()), "first");
    EXPECT_FALSE(receiver().popMessage().has_value());
}

// The reader waits seconds on the slot; a stop wakes it long before that.
TEST_P(SharedMemoryTimeZoneTest, ReaderNoticesAStopWithinItsWait)
{
    receiver().startReaderThread();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return receiver().readerTurns() >= 1;
    }));
    const auto start = Clock::now();
    receiver().stopReaderThread();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(IPC::SharedMemory::kReaderWaitMs / 2));
}

// With nothing sent, the reader sleeps on the slot: at most one turn in 1.5 s
// (the deadline is seconds), where a reader waking every 100 ms turns 15 times.
TEST_F(SharedMemoryTest, AnIdleReaderSleepsUntilAMessageComes)
{
    sender();
    receiver().startReaderThread();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return receiver().readerTurns() >= 1;
    }));
    const std::uint64_t before = receiver().readerTurns();
    const bool turnedAgain = TestSupport::waitUntil(
        [&] {
            return receiver().readerTurns() - before > 1;
        },
        1500ms, 10ms);
    EXPECT_FALSE(turnedAgain) << receiver().readerTurns() - before << " turns";
    ASSERT_TRUE(sendSurely(sender(), "wakes it"));
    EXPECT_EQ(waitForMessage(receiver()), "wakes it");
}

TEST_F(SharedMemoryTest, WakingEndsAWaitForAMessageAndIsKeptUntilTheNextOne)
{
    receiver().wakeWaiters();
    EXPECT_FALSE(receiver().waitForMessageOrWake()) << "a wake before the wait ends it";
    std::thread waker([&] {
        receiver().wakeWaiters();
    });
    EXPECT_FALSE(receiver().waitForMessageOrWake());
    waker.join();
    receiver().startReaderThread();
    ASSERT_TRUE(sendSurely(sender(), "here"));
    EXPECT_TRUE(receiver().waitForMessageOrWake());
    EXPECT_EQ(receiver().popMessage(), "here");
}

INSTANTIATE_TEST_SUITE_P(FarFromUtc, SharedMemoryTimeZoneTest, testing::Values("UTC-14", "UTC+12"));

namespace {

// The counts of the "Dropped" lines printed about `name`, one per line.
std::vector<std::uint64_t> droppedCounts(const std::string& printed, const std::string& name)
{
    std::vector<std::uint64_t> counts;
    const std::string start = "[SharedMemory] Dropped ";
    for (const std::string& line : TestSupport::linesOf(printed)) {
        const auto at = line.find(start);
        if (at != std::string::npos && line.find(" on " + name + ": its inbox was full") != std::string::npos) {
            counts.push_back(std::stoull(line.substr(at + start.size())));
        }
    }
    return counts;
}

std::uint64_t sum(const std::vector<std::uint64_t>& counts)
{
    std::uint64_t total = 0;
    for (const std::uint64_t count : counts) {
        total += count;
    }
    return total;
}

} // namespace

TEST_F(SharedMemoryTest, PastItsCapacityTheInboxDropsWhatComesAndCountsItAtMostOneLineASecond)
{
    // Each waits a second for room before it is dropped.
    constexpr std::size_t kBeyond = 3;
    const TestSupport::CapturedStderr captured;
    const auto start = Clock::now();
    receiver().startReaderThread();
    // Nothing drains the inbox meanwhile.
    for (std::size_t n = 0; n < IPC::SharedMemory::kInboxCapacity + kBeyond; ++n) {
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            return sender().send(std::to_string(n));
        })) << n;
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return receiver().droppedCount() == kBeyond;
    }));
    EXPECT_EQ(receiver().inboxSize(), IPC::SharedMemory::kInboxCapacity);

    // The last drops are reported once their second has passed.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return sum(droppedCounts(captured.text(), name)) == kBeyond;
    })) << captured.text();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    const auto lines = droppedCounts(captured.text(), name).size();
    EXPECT_LE(lines, static_cast<std::size_t>(seconds) + 1) << captured.text();

    // What was kept is what came first, in order; then there is room again.
    for (std::size_t n = 0; n < IPC::SharedMemory::kInboxCapacity; ++n) {
        EXPECT_EQ(receiver().popMessage(), std::to_string(n));
    }
    EXPECT_FALSE(receiver().popMessage().has_value());
    ASSERT_TRUE(sendSurely(sender(), "room again"));
    EXPECT_EQ(waitForMessage(receiver()), "room again");
    EXPECT_EQ(receiver().droppedCount(), kBeyond);
}

TEST_F(SharedMemoryTest, AFullInboxLeavesTheNextTextInTheSlotUntilThereIsRoom)
{
    receiver().startReaderThread();
    for (std::size_t n = 0; n < IPC::SharedMemory::kInboxCapacity; ++n) {
        ASSERT_TRUE(sendSurely(sender(), std::to_string(n))) << n;
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return receiver().inboxSize() == IPC::SharedMemory::kInboxCapacity;
    }));
    ASSERT_TRUE(sendSurely(sender(), "waits in the slot"));
    // The slot stays busy while the inbox is full: a sender is refused, and
    // keeps its text, rather than have it dropped.
    EXPECT_FALSE(sender().trySend("refused"));
    EXPECT_EQ(receiver().popMessage(), "0");
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return receiver().inboxSize() == IPC::SharedMemory::kInboxCapacity;
    }));
    for (std::size_t n = 1; n < IPC::SharedMemory::kInboxCapacity; ++n) {
        EXPECT_EQ(receiver().popMessage(), std::to_string(n));
    }
    EXPECT_EQ(receiver().popMessage(), "waits in the slot");
    EXPECT_EQ(receiver().droppedCount(), 0U);
}

namespace {

// Takes what the inbox holds as the engine's loop does, once a turn, until it
// goes; counts the texts equal to `wanted`.
class Drain {
public:
    Drain(IPC::SharedMemory& channel, std::string wanted, std::chrono::microseconds turn)
        : taker(
            [this, &channel, wanted = std::move(wanted)] {
                while (auto text = channel.popMessage()) {
                    found += *text == wanted ? 1 : 0;
                }
            },
            turn)
    {
    }

    int count() const { return found; }

private:
    std::atomic<int> found{0};
    // Last: it takes only while everything above exists.
    TestSupport::Repeating taker;
};

} // namespace

// The largest texts fill the inbox by its bytes long before its count: what
// comes next waits in the slot, behind a few dozen texts rather than 256.
TEST_F(SharedMemoryTest, AnInboxOfLargeTextsIsFullByItsBytes)
{
    const std::string large(IPC::kMessageCapacity - 1, 'x');
    receiver().startReaderThread();
    const std::size_t fit = IPC::SharedMemory::kInboxCapacityBytes / large.size() + 1;
    for (std::size_t n = 0; n < fit; ++n) {
        ASSERT_TRUE(sendSurely(sender(), large)) << n;
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return receiver().inboxSize() == fit;
    }));
    ASSERT_TRUE(sendSurely(sender(), "waits in the slot"));
    EXPECT_FALSE(sender().send("finds the slot busy"));
    EXPECT_EQ(receiver().inboxSize(), fit);
    for (std::size_t n = 0; n < fit; ++n) {
        ASSERT_TRUE(receiver().popMessage().has_value());
    }
    EXPECT_EQ(waitForMessage(receiver()), "waits in the slot");
    EXPECT_EQ(receiver().droppedCount(), 0u);
}

// A second client floods the channel with the largest texts as fast as it
// takes them, while the receiving side drains once a turn as the engine's
// loop does: a sender that sends now and then, keeping what the slot refused
// and sending it first at its next turn as the GUI's loop does, gets every
// text through, in order.
TEST_F(SharedMemoryTest, TextsOfANormalSenderGetThroughAFlood)
{
    const std::string wanted = R"({"data":{"isPlaying":true},"type":"PlayStateChanged"})";
    constexpr int kSent = 20;
    receiver().startReaderThread();
    const Drain drain(receiver(), wanted, 11ms);
    const TestSupport::ChannelFlood flood(name, std::string(IPC::kMessageCapacity - 1, '#'));
    EventDispatcher gui(&sender(), nullptr);
    std::mutex guiThread;
    std::atomic<int> sent{0};
    // One turn of the GUI's loop a frame: what the slot refused first, then
    // the next text, until all are sent.
    TestSupport::Repeating guiLoop(
        [&] {
            const std::lock_guard<std::mutex> lock(guiThread);
            gui.flushOutbox();
            if (sent < kSent) {
                gui.sendText(wanted, "PlayStateChanged");
                ++sent;
            }
        },
        16ms);
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        const std::lock_guard<std::mutex> lock(guiThread);
        return sent == kSent && drain.count() == kSent && !gui.hasPendingMessages();
    })) << drain.count()
        << " of " << kSent << " arrived";
    guiLoop.finish();
}
