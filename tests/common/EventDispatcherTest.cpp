/*
 * Exercises EventDispatcher's outbox, its wire format, its inbox parsing and its handler
 * bookkeeping, along with the Subscriptions owner, processNextMessageGuarded and drainInbox. The
 * outbox tests drive a dispatcher through RefusingChannel, a fake channel that refuses a set
 * number of texts and records the numbers it takes. Every other test uses the fixture, whose
 * shared-memory channel is both the dispatcher's sender and its receiver, so a send comes back
 * asynchronously through the channel's reader thread. Peer texts are simulated with inject, which
 * writes raw strings to the channel without the dispatcher's serialisation. Tests end with
 * drainThroughSentinel, which queues a sentinel behind everything and dispatches until its handler
 * runs, so every earlier text has been processed.
 */
#include "common/EventDispatcher.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/Events.hpp"
#include "common/Subscriptions.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/CapturedStderr.hpp"
#include "support/Polling.hpp"
#include "support/TextLines.hpp"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A dispatcher over one real channel used in both directions: what it sends
// comes back through the channel's reader thread into its own inbox.
class EventDispatcherTest : public testing::Test {
protected:
    // The name joins the process id and the test name, so parallel test processes and successive
    // tests never share a segment. The initialisers depend on declaration order (name, then
    // channel, then dispatcher): channel is built from name, and dispatcher takes channel's
    // address.
    EventDispatcherTest()
        : name("qv_dispatcher_test_" + std::to_string(getpid()) + "_"
               + testing::UnitTest::GetInstance()->current_test_info()->name())
        , channel(name, "audio")
        , dispatcher(&channel, &channel)
    {
        // The reader thread moves arriving texts off the channel. Without it, looped-back texts
        // stay held, as the burst test shows by stopping it on purpose.
        channel.startReaderThread();
        // Subscribed before any test body runs, so the sentinel's handler is inside every
        // handlerCount() baseline; tests therefore read a base count instead of assuming zero.
        dispatcher.subscribe("sentinel", [this](const json&) {
            sentinelSeen = true;
        });
    }
    // Removes the named segment so it does not outlast the test process.
    ~EventDispatcherTest() override { boost::interprocess::shared_memory_object::remove(name.c_str()); }

    void inject(const std::string& text)
    {
        // Retries while the channel refuses and gives up silently after 200 tries. A text that
        // never got in shows up later as a wrong drain count, not here.
        for (int attempt = 0; attempt < 200 && !channel.send(text); ++attempt) {
        }
    }

    // Puts the sentinel behind what was sent and dispatches until it has been
    // handled. Returns how many dispatches reported a handled message.
    int drainThroughSentinel(const std::function<bool()>& step)
    {
        // Reset so that a sentinel handled by an earlier drain cannot end this one at once.
        sentinelSeen = false;
        // The slot may still hold the text sent before until the reader thread
        // takes it; on a loaded machine that can outlast one send's wait.
        bool sent = false;
        for (int attempt = 0; attempt < 200 && !sent; ++attempt) {
            sent = dispatcher.send({{"type", "sentinel"}});
        }
        // A sentinel that never went out would leave the loop below spinning until the deadline,
        // so this is checked first.
        EXPECT_TRUE(sent);
        // Counts messages, not handlers, and the sentinel is one of them. Three handled probe
        // texts therefore give 4. Texts that are invalid, have no handler or fail add nothing.
        int handled = 0;
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (!sentinelSeen && std::chrono::steady_clock::now() < deadline) {
            // Pushes out anything the channel refused at send time, including the sentinel itself,
            // before each dispatch step.
            dispatcher.flushOutbox();
            handled += step() ? 1 : 0;
        }
        EXPECT_TRUE(sentinelSeen);
        return handled;
    }
    int drainThroughSentinel()
    {
        return drainThroughSentinel([this] {
            return dispatcher.processNextMessage();
        });
    }

    // Pops straight from the channel, so it sees the exact text sent rather than a parsed message.
    // It polls every 100 microseconds for up to three seconds and returns nullopt if nothing
    // comes.
    std::optional<std::string> rawText()
    {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto text = channel.popMessage()) {
                return text;
            }
            std::this_thread::sleep_for(100us);
        }
        return std::nullopt;
    }

    const std::string name;
    IPC::SharedMemory channel;
    EventDispatcher dispatcher;
    // Written by sentinel handlers on whichever dispatcher runs them. It is read only on the test
    // thread that drives the dispatch.
    bool sentinelSeen = false;
};

// A channel that refuses a given number of texts, then takes every one, and
// records what it took.
class RefusingChannel : public IPC::IIPC {
public:
    explicit RefusingChannel(int refusals) : refusalsLeft(refusals) {}

    bool connect(const std::string&) override { return true; }
    bool disconnect() override { return true; }
    bool isConnected() const override { return true; }
    bool send(const std::string& text) override
    {
        ++attempts;
        if (refusalsLeft != 0) {
            // Decrements only while positive, so a negative count keeps refusing on every call.
            refusalsLeft -= refusalsLeft > 0 ? 1 : 0;
            return false;
        }
        // Records the "data" number in acceptance order. Any text not shaped like numbered() would
        // throw from at() or get<int>().
        taken.push_back(json::parse(text).at("data").get<int>());
        return true;
    }
    // Binary sends and all receives fail; the dispatcher only sends text through this channel.
    bool send(const std::vector<uint8_t>&) override { return false; }
    bool receive(std::string&) override { return false; }
    bool receive(std::vector<uint8_t>&) override { return false; }

    int refusalsLeft; // negative: refuses for ever
    int attempts = 0;
    std::vector<int> taken;
};

// padding lengthens the text without changing its number, so the bound test can fill the outbox
// with few messages.
json numbered(int n, std::size_t padding = 0)
{
    return {{"type", "n"}, {"data", n}, {"pad", std::string(padding, 'x')}};
}

// Returns 1 through count, the arrival order every delivery test expects; a count of 0 gives an
// empty vector.
std::vector<int> upTo(int count)
{
    std::vector<int> numbers;
    for (int n = 1; n <= count; ++n) {
        numbers.push_back(n);
    }
    return numbers;
}

} // namespace

// Each case is {refusals, messages, flushAtTheEnd}. With {3, 5}, the first three sends are refused
// and kept, and later sends carry the kept texts out, so nothing is pending after five. With {4,
// 3}, all three sends are refused and one refusal is still left, so flushes are needed.
TEST(EventDispatcherOutbox, RefusedMessagesArriveOnceAndInOrder)
{
    struct Case {
        int refusals;
        int messages;
        bool flushAtTheEnd;
    };
    // Later sends carry the kept ones out; a flush delivers what is still kept.
    const Case cases[] = {{0, 5, false}, {1, 5, false}, {3, 5, false}, {4, 3, true}, {10, 6, true}};
    for (const Case& c : cases) {
        RefusingChannel channel(c.refusals);
        EventDispatcher dispatcher(&channel, nullptr);
        for (int n = 1; n <= c.messages; ++n) {
            // send reports success even when the channel refused, because the text is kept in the
            // outbox for later.
            EXPECT_TRUE(dispatcher.send(numbered(n))) << c.refusals;
        }
        if (c.flushAtTheEnd) {
            EXPECT_TRUE(dispatcher.hasPendingMessages());
            // Repeated because a flush stops at the first refusal. The {10, 6} case needs several
            // flushes to use up its refusals.
            while (dispatcher.hasPendingMessages()) {
                dispatcher.flushOutbox();
            }
        }
        EXPECT_FALSE(dispatcher.hasPendingMessages());
        EXPECT_EQ(channel.taken, upTo(c.messages)) << c.refusals;
    }
}

TEST(EventDispatcherOutbox, WhileMessagesAreKeptASendTriesTheChannelWithoutWaitingAgain)
{
    RefusingChannel channel(-1);
    EventDispatcher dispatcher(&channel, nullptr);
    EXPECT_TRUE(dispatcher.send(numbered(1)));
    // One attempt per send: while texts are kept, the dispatcher neither loops nor waits on the
    // refusing channel.
    EXPECT_EQ(channel.attempts, 1);
    // Each later send tries the oldest kept text once and stops at its refusal.
    EXPECT_TRUE(dispatcher.send(numbered(2)));
    EXPECT_TRUE(dispatcher.send(numbered(3)));
    EXPECT_EQ(channel.attempts, 3);
    // Once the channel accepts again, a single flush delivers all three kept texts in order.
    channel.refusalsLeft = 0;
    dispatcher.flushOutbox();
    EXPECT_EQ(channel.taken, upTo(3));
}

TEST(EventDispatcherOutbox, PastItsBoundMessagesAreDroppedAndLogged)
{
    RefusingChannel channel(-1);
    EventDispatcher dispatcher(&channel, nullptr);
    const std::size_t textBytes = numbered(1, 60000).dump().size();
    // Integer division: the number of padded texts that fit wholly within the outbox bound. One
    // more must push it past the bound.
    const int fitting = static_cast<int>(EventDispatcher::kOutboxLimitBytes / textBytes);
    for (int n = 1; n <= fitting; ++n) {
        ASSERT_TRUE(dispatcher.send(numbered(n, 60000))) << n;
    }
    testing::internal::CaptureStderr();
    // Past the bound, send returns false and the text is logged as dropped rather than kept.
    EXPECT_FALSE(dispatcher.send(numbered(fitting + 1, 60000)));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Dropped IPC message of type n"), std::string::npos) << printed;

    channel.refusalsLeft = 0;
    dispatcher.flushOutbox();
    // The dropped text is absent and the kept ones arrive in order, so the drop did not disturb
    // the queue.
    EXPECT_EQ(channel.taken, upTo(fitting));
    // Room again once the kept texts went out.
    EXPECT_TRUE(dispatcher.send(numbered(fitting + 2, 60000)));
}

TEST_F(EventDispatcherTest, ABurstToAHeldReaderArrivesWholeAndInOrderOnceItRunsAgain)
{
    constexpr int kBurst = 1000;
    // With the reader held, texts pile up as kept messages in the dispatcher instead of reaching
    // the inbox.
    channel.stopReaderThread();
    for (int n = 1; n <= kBurst; ++n) {
        ASSERT_TRUE(dispatcher.send(numbered(n))) << n;
    }
    EXPECT_TRUE(dispatcher.hasPendingMessages());
    channel.startReaderThread();

    std::vector<int> arrived;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Flushing and popping straight from the channel alternate until all 1000 arrive. The
    // 60-second deadline only bounds a failing run.
    while (arrived.size() < kBurst && std::chrono::steady_clock::now() < deadline) {
        dispatcher.flushOutbox();
        channel.waitForMessage(10ms);
        while (auto text = channel.popMessage()) {
            arrived.push_back(json::parse(*text).at("data").get<int>());
        }
    }
    EXPECT_EQ(arrived, upTo(kBurst));
    EXPECT_FALSE(dispatcher.hasPendingMessages());
}

TEST_F(EventDispatcherTest, SendsCompactTextWithSortedKeysAndRawUtf8)
{
    EXPECT_TRUE(dispatcher.send({{"type", "set_bpm"}, {"data", {{"bpm", 120}}}}));
    // Compact output with keys in sorted order; nlohmann's default object keeps its keys sorted.
    EXPECT_EQ(rawText(), R"({"data":{"bpm":120},"type":"set_bpm"})");

    EXPECT_TRUE(dispatcher.send({{"type", "name"}, {"data", {{"z", 1.5}, {"a", "\xc3\xa9t\xc3\xa9"}}}}));
    EXPECT_EQ(rawText(), "{\"data\":{\"a\":\"\xc3\xa9t\xc3\xa9\",\"z\":1.5},\"type\":\"name\"}");
}

TEST_F(EventDispatcherTest, MessagesThatDoNotGoOutAreLoggedAndReportedAsFailures)
{
    EventDispatcher withoutSender(nullptr, nullptr);
    struct Case {
        EventDispatcher* dispatcher;
        json message;
        const char* expectedLog;
    };
    // The first case holds invalid UTF-8, so serialising it fails. The second wraps a payload the
    // size of the whole channel capacity, so the text cannot fit. The third has no sender at all.
    const Case cases[] = {
        {&dispatcher, {{"type", "bad"}, {"data", "\xff\xfe"}}, "Failed to send IPC message: "},
        {&dispatcher,
         {{"type", "big"}, {"data", std::string(IPC::kMessageCapacity, 'x')}},
         "Dropped IPC message of type big"},
        {&withoutSender, {{"type", "lonely"}}, "Dropped IPC message of type lonely"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.dispatcher->send(c.message));
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find(c.expectedLog), std::string::npos) << printed;
    }
    // None of the three reached the channel.
    EXPECT_FALSE(channel.popMessage().has_value());
}

TEST_F(EventDispatcherTest, InvalidTextsAreReportedAndTheNextTextIsTaken)
{
    struct Case {
        std::string text;
        std::string shown;
    };
    // Each case pairs a raw text with how the log must show it. Control bytes appear as \xNN, and
    // only the first 200 bytes are kept, followed by the byte count. For "\x1b" plus 300 'y', the
    // 200 bytes are the escape byte and 199 'y', and the count is 301.
    const Case cases[] = {
        {"not json", "not json"},
        {"[1,2]", "[1,2]"},
        {R"({"data":{}})", R"({"data":{}})"},
        {R"("type")", R"("type")"},
        {R"({"type")", R"({"type")"},
        // A peer must not write into the user's terminal.
        {"\x1b]2;taken over\x07\x1b[2J", "\\x1b]2;taken over\\x07\\x1b[2J"},
        // A long text: its first 200 bytes, escaped, and its length.
        {std::string(2000, 'x'), std::string(200, 'x') + "... (2000 bytes)"},
        {"\x1b" + std::string(300, 'y'), "\\x1b" + std::string(199, 'y') + "... (301 bytes)"},
        // Cut before a character that would not fit whole.
        {std::string(199, 'z') + "\xc3\xa9" + std::string(100, 'z'), std::string(199, 'z') + "... (301 bytes)"},
    };
    for (const Case& c : cases) {
        // Each with a dispatcher of its own: a second invalid text within a
        // second would only be counted.
        EventDispatcher fresh(&channel, &channel);
        fresh.subscribe("sentinel", [this](const json&) {
            sentinelSeen = true;
        });
        // Injected before stderr capture starts; only the drain's output is checked.
        inject(c.text);
        testing::internal::CaptureStderr();
        // 1 means only the sentinel counted: an invalid text is consumed but not reported as
        // handled.
        EXPECT_EQ(drainThroughSentinel([&fresh] {
                      return fresh.processNextMessage();
                  }),
                  1)
            << c.shown;
        const std::string printed = testing::internal::GetCapturedStderr();
        // The line must appear whole, in red and ended by a reset, so a cut or doubled escape
        // sequence fails the match.
        EXPECT_NE(printed.find("\033[31mReceived invalid IPC message: " + c.shown + "\033[0m\n"), std::string::npos)
            << printed;
    }
    // An empty text is consumed without counting as handled, and the drain still reaches the
    // sentinel behind it.
    inject("");
    EXPECT_EQ(drainThroughSentinel(), 1);
}

TEST_F(EventDispatcherTest, PayloadIsTheDataOrAnEmptyObject)
{
    std::vector<json> payloads;
    dispatcher.subscribe("probe", [&payloads](const json& data) {
        payloads.push_back(data);
    });
    inject(R"({"type":"probe"})");
    inject(R"({"type":"probe","data":[1,"two"]})");
    inject(R"({"data":null,"type":"probe"})");
    EXPECT_EQ(drainThroughSentinel(), 4);
    // A missing data field becomes an empty object. A present one, even null or an array, is
    // passed through unchanged.
    EXPECT_EQ(payloads, (std::vector<json>{json::object(), json::array({1, "two"}), json(nullptr)}));
}

TEST_F(EventDispatcherTest, TypeWithoutHandlersIsDroppedAndTheNextTextIsTaken)
{
    int calls = 0;
    dispatcher.subscribe(Events::NoteUpdated, [&calls](const json&) {
        calls++;
    });
    // An empty Handler adds no handler, so PatternSelected counts as having none.
    dispatcher.subscribe(Events::PatternSelected, EventDispatcher::Handler{});
    inject(R"({"type":"PatternSelected","data":{"patternIdx":1}})");
    inject(R"({"type":"nobody"})");
    // Only the sentinel counted: neither the PatternSelected text nor the unknown type was
    // handled.
    EXPECT_EQ(drainThroughSentinel(), 1);
    EXPECT_EQ(calls, 0);
}

TEST_F(EventDispatcherTest, HandlersRunInSubscriptionOrderWithTheSamePayload)
{
    std::vector<std::pair<int, json>> calls;
    for (int id = 0; id < 3; ++id) {
        dispatcher.subscribe(Events::ModuleUpdated, [&calls, id](const json& data) {
            calls.emplace_back(id, data);
        });
    }
    const json data = {{"module", "osc"}, {"parameter", "pitch"}, {"value", 3}};
    EXPECT_TRUE(dispatcher.send({{"type", Events::ModuleUpdated}, {"data", data}}));
    // One ModuleUpdated message plus the sentinel: three handlers on one message still count once.
    EXPECT_EQ(drainThroughSentinel(), 2);
    EXPECT_EQ(calls, (std::vector<std::pair<int, json>>{{0, data}, {1, data}, {2, data}}));
}

TEST_F(EventDispatcherTest, HandlerSubscribedDuringDispatchRunsFromTheNextMessage)
{
    std::vector<std::string> calls;
    dispatcher.subscribe("grow", [&](const json& data) {
        calls.push_back("first " + data.dump());
        // Each call adds handlers; a reallocated list must not disturb this dispatch.
        for (int i = 0; i < 8; ++i) {
            // Only the first of each batch of eight records, so each later message adds exactly
            // one "added" entry per earlier batch.
            dispatcher.subscribe("grow", [&calls, i](const json& later) {
                if (i == 0) {
                    calls.push_back("added " + later.dump());
                }
            });
        }
    });
    inject(R"({"type":"grow","data":1})");
    inject(R"({"type":"grow","data":2})");
    // Message 1 runs only the original handler. Message 2 runs the original, then the first batch,
    // but not the second batch it adds. That is two grow messages plus the sentinel, hence 3.
    EXPECT_EQ(drainThroughSentinel(), 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "first 2", "added 2"}));
}

TEST_F(EventDispatcherTest, UnsubscribedHandlersAreNotCalledAndTheCountGoesBack)
{
    const std::size_t base = dispatcher.handlerCount();
    std::vector<int> calls;
    std::vector<EventDispatcher::SubscriptionId> ids;
    for (int id = 0; id < 3; ++id) {
        ids.push_back(dispatcher.subscribe("counted", [&calls, id](const json&) {
            calls.push_back(id);
        }));
    }
    // Subscribing an empty Handler returns id 0 and leaves the count unchanged.
    EXPECT_EQ(dispatcher.subscribe("counted", EventDispatcher::Handler{}), 0U);
    EXPECT_EQ(dispatcher.handlerCount(), base + 3);

    // Removing an id twice, or removing id 0, is harmless and has no further effect.
    dispatcher.unsubscribe(ids[1]);
    dispatcher.unsubscribe(ids[1]);
    dispatcher.unsubscribe(0);
    inject(R"({"type":"counted"})");
    EXPECT_EQ(drainThroughSentinel(), 2);
    EXPECT_EQ(calls, (std::vector<int>{0, 2}));

    dispatcher.unsubscribe(ids[0]);
    dispatcher.unsubscribe(ids[2]);
    EXPECT_EQ(dispatcher.handlerCount(), base);
    inject(R"({"type":"counted"})");
    // Once every handler of a type is gone, a message of that type is no longer reported as
    // handled.
    EXPECT_EQ(drainThroughSentinel(), 1) << "a type whose handlers all went has none";
    EXPECT_EQ(calls.size(), 2U);
}

// A handler may remove itself and others while a message is dispatched (a
// module deleted by a message goes with its handlers): the running handler's
// state survives its call, and a removed one is not called again.
TEST_F(EventDispatcherTest, HandlersRemovedDuringDispatchAreNotCalledAgain)
{
    const std::size_t base = dispatcher.handlerCount();
    std::vector<std::string> calls;
    EventDispatcher::SubscriptionId first = 0;
    EventDispatcher::SubscriptionId second = 0;
    // The captured string is read after its own handler has been unsubscribed, so that removal
    // must not destroy the running handler's state mid-call.
    first = dispatcher.subscribe("remove", [&, name = std::string(64, 'a')](const json&) {
        dispatcher.unsubscribe(first);
        dispatcher.unsubscribe(second);
        dispatcher.subscribe("other", [](const json&) {});
        calls.push_back(name.substr(0, 1)); // its captures are still there
    });
    second = dispatcher.subscribe("remove", [&](const json&) {
        calls.push_back("second");
    });
    inject(R"({"type":"remove"})");
    inject(R"({"type":"remove"})");
    // The second "remove" text finds no handlers left, so only the first message and the sentinel
    // count.
    EXPECT_EQ(drainThroughSentinel(), 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
    // The only handler added is the "other" one subscribed during dispatch.
    EXPECT_EQ(dispatcher.handlerCount(), base + 1);
}

TEST_F(EventDispatcherTest, SubscriptionsRemoveTheirHandlersWhenTheyGoAndACopyHoldsNone)
{
    const std::size_t base = dispatcher.handlerCount();
    int calls = 0;
    std::optional<Subscriptions> owner(std::in_place);
    owner->add(dispatcher, "owned", [&calls](const json&) {
        ++calls;
    });
    {
        // Copy-construction and copy-assignment must take no ids, so destroying these copies
        // leaves the original's handler registered.
        const Subscriptions copy(*owner);
        Subscriptions assigned;
        assigned = *owner;
    }
    EXPECT_EQ(dispatcher.handlerCount(), base + 1) << "a copy going must not remove the original's handlers";
    inject(R"({"type":"owned"})");
    // The owned message and the sentinel.
    EXPECT_EQ(drainThroughSentinel(), 2);
    owner.reset();
    EXPECT_EQ(dispatcher.handlerCount(), base);
    EXPECT_EQ(calls, 1);

    // Subscriptions that outlive their dispatcher leave it alone.
    Subscriptions outliving;
    {
        EventDispatcher gone(nullptr, nullptr);
        // gone is destroyed first; outliving's destructor at the end of the test must then leave
        // the destroyed dispatcher untouched.
        outliving.add(gone, "owned", [](const json&) {});
        EXPECT_EQ(gone.handlerCount(), 1U);
    }
}

TEST_F(EventDispatcherTest, FailingDispatchIsReportedByTheGuardAndDrainingGoesOn)
{
    std::vector<int> later;
    const auto subscribeFailing = [&later](EventDispatcher& events) {
        events.subscribe("throws", [](const json&) {
            throw std::runtime_error("boom");
        });
        events.subscribe("throws", [&later](const json&) {
            later.push_back(1);
        });
        events.subscribe("reads", [](const json& data) {
            (void)data.at("missing").get<int>();
        });
    };
    // The fixture's dispatcher gets the failing handlers too, for the unguarded check at the end.
    subscribeFailing(dispatcher);
    struct Case {
        const char* text;
        const char* expectedLine;
    };
    // The guard logs each exception's what() text. A handler that throws, a non-string type field
    // and a missing key in the data all end up on the same report line.
    const Case cases[] = {
        {R"({"type":"throws"})", "IPC message parse error: boom\n"},
        {R"({"type":5})",
         "IPC message parse error: [json.exception.type_error.302] type must be string, but is number\n"},
        {R"({"type":"reads","data":{}})",
         "IPC message parse error: [json.exception.out_of_range.403] key 'missing' not found\n"},
    };
    for (const Case& c : cases) {
        // Each with a dispatcher of its own: a second failure within a second
        // would only be counted.
        EventDispatcher fresh(&channel, &channel);
        subscribeFailing(fresh);
        fresh.subscribe("sentinel", [this](const json&) {
            sentinelSeen = true;
        });
        inject(c.text);
        testing::internal::CaptureStderr();
        // Returns 1 because a failed dispatch reports false through the guard; only the sentinel
        // counts.
        EXPECT_EQ(drainThroughSentinel([&fresh] {
                      return processNextMessageGuarded(fresh);
                  }),
                  1)
            << c.text;
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find(c.expectedLine), std::string::npos) << printed;
    }
    // The throwing handler comes first, so handlers after it on that message never ran.
    EXPECT_TRUE(later.empty());

    inject(R"({"type":"throws"})");
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    bool thrown = false;
    // Unguarded, the handler's exception reaches the caller. The loop repeats because the text
    // arrives asynchronously, and an empty inbox returns false rather than throwing.
    while (!thrown && std::chrono::steady_clock::now() < deadline) {
        try {
            dispatcher.processNextMessage();
        } catch (const std::runtime_error&) {
            thrown = true;
        }
    }
    EXPECT_TRUE(thrown);
}

TEST_F(EventDispatcherTest, EmptyInboxGivesFalseAtOnce)
{
    // An empty inbox returns false at once in both forms, and so does a dispatcher without a
    // receiver.
    EXPECT_FALSE(dispatcher.processNextMessage());
    EXPECT_FALSE(processNextMessageGuarded(dispatcher));
    EventDispatcher withoutReceiver(&channel, nullptr);
    EXPECT_FALSE(withoutReceiver.processNextMessage());
}

TEST_F(EventDispatcherTest, ADrainGoesPastWhatItCannotHandleToTheMessagesBehind)
{
    int handled = 0;
    dispatcher.subscribe("throws", [](const json&) {
        throw std::runtime_error("boom");
    });
    dispatcher.subscribe("wanted", [&handled](const json&) {
        ++handled;
    });
    const std::vector<std::string> texts = {
        "junk", R"({"type":"nobody"})", R"({"type":"throws"})", R"({"type":5})", R"({"type":"wanted"})", "",
        "[]",   R"({"type":"wanted"})",
    };
    const TestSupport::CapturedStderr captured;
    for (const std::string& text : texts) {
        inject(text);
    }
    // Waits until all eight texts are queued, so one drain sees the junk, the unhandled and the
    // throwing texts ahead of the wanted ones.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return dispatcher.waitingMessages() == texts.size();
    }));
    int afterHandled = 0;
    // drainInbox returns how many messages were handled and calls the callback after each one.
    // Here the two "wanted" texts count and the other six are skipped.
    EXPECT_EQ(drainInbox(dispatcher,
                         [&afterHandled] {
                             ++afterHandled;
                         }),
              2U);
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(afterHandled, 2);
    EXPECT_EQ(dispatcher.waitingMessages(), 0U);
}

TEST_F(EventDispatcherTest, AFloodOfInvalidTextsPrintsAtMostOneLineASecondWithTheCount)
{
    constexpr std::uint64_t kInvalid = 200;
    const TestSupport::CapturedStderr captured;
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t injected = 0;
    while (injected < kInvalid) {
        // Batches of 50 are injected and then drained, so the invalid texts arrive spread over
        // time rather than all at once.
        for (int n = 0; n < 50 && injected < kInvalid; ++n, ++injected) {
            inject("junk " + std::to_string(injected));
        }
        drainInbox(dispatcher, [] {});
    }
    // The count of the last ones comes once their second has passed.
    const auto reported = [&captured] {
        std::uint64_t total = 0;
        std::size_t lines = 0;
        for (const std::string& line : TestSupport::linesOf(captured.text())) {
            if (line.find("Received invalid IPC message: junk ") != std::string::npos) {
                const auto more = line.find(" (and ");
                total += 1 + (more == std::string::npos ? 0 : std::stoull(line.substr(more + 6)));
                ++lines;
            } else if (const auto at = line.find("Received "); at != std::string::npos) {
                total += std::stoull(line.substr(at + 9));
                ++lines;
            }
        }
        return std::pair{total, lines};
    };
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        // Further dispatch calls give the dispatcher the chance to print the count held back for
        // the last second.
        dispatcher.processNextMessage();
        return reported().first == kInvalid;
    })) << captured.text();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    // At most one line per elapsed second, plus one for the partial second.
    EXPECT_LE(reported().second, static_cast<std::size_t>(seconds.count()) + 1) << captured.text();
}

TEST_F(EventDispatcherTest, MessagesArrivingDuringADrainWaitForTheNextOne)
{
    std::vector<std::string> seen;
    dispatcher.subscribe("first", [&](const json&) {
        seen.push_back("first");
        // Injected from inside a handler while a drain is running; the wait confirms it is already
        // in the inbox.
        inject(R"({"type":"second"})");
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            return dispatcher.waitingMessages() == 1;
        }));
    });
    dispatcher.subscribe("second", [&seen](const json&) {
        seen.push_back("second");
    });
    inject(R"({"type":"first"})");
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return dispatcher.waitingMessages() == 1;
    }));
    // The drain handles only what was waiting when it started, so "second" stays for the next
    // drain despite being queued in time.
    EXPECT_EQ(drainInbox(dispatcher, [] {}), 1U);
    EXPECT_EQ(seen, std::vector<std::string>{"first"});
    EXPECT_EQ(drainInbox(dispatcher, [] {}), 1U);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}
