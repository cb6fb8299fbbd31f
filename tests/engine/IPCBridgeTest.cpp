/*
 * Checks the engine's IPC bridge against a GUI end made of two shared-memory channels and an
 * EventDispatcher. Each case sets up its segments through a TestSupport guard, then builds an
 * Engine::IPCBridge and the matching GUI end. sendSurely and putSurely retry until the single
 * message slot accepts the message. pollUntil drives a polling function until a condition holds or
 * ten seconds pass. The cases cover segment mode and size, one dispatch per poll in the face of
 * malformed input, a thousand-message round trip across two threads, and segments with custom
 * names.
 */
#include "engine/IPCBridge.hpp"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/EventDispatcher.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/LoopbackDispatcher.hpp"
#include "support/TestSegments.hpp"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The GUI's end of the two named segments, as the GUI thread builds it.
struct GuiSide {
    // Members are built in declaration order, and the dispatcher is declared after both channels,
    // so it receives pointers to channels that already exist; moving the dispatcher field above
    // them would hand it unbuilt objects.
    GuiSide()
        : sendChannel(IPC::segmentNames().guiToAudio, "gui")
        , receiveChannel(IPC::segmentNames().audioToGui, "gui")
        , dispatcher(&sendChannel, &receiveChannel)
    {
        receiveChannel.startReaderThread();
    }

    IPC::SharedMemory sendChannel;
    IPC::SharedMemory receiveChannel;
    EventDispatcher dispatcher;
};

// A slot kept full by a reader that a loaded machine has not run yet makes
// the dispatcher keep the message; the exchange tests then send it out before
// going on, as they check order and completeness, not timing.
void sendSurely(EventDispatcher& dispatcher, const json& message)
{
    EXPECT_TRUE(dispatcher.send(message)) << message.dump();
    const bool sent = TestSupport::waitUntil([&] {
        dispatcher.flushOutbox();
        return !dispatcher.hasPendingMessages();
    });
    EXPECT_TRUE(sent) << "could not send " << message.dump();
}

// A raw text, put in the slot once the reader has emptied it.
bool putSurely(IPC::SharedMemory& channel, const std::string& text)
{
    return TestSupport::waitUntil([&] {
        return channel.send(text);
    });
}

// done is checked before every poll, and the 50 µs sleep follows only a poll that returned false,
// so a backlog of ready messages drains without pauses. done() is evaluated once more at the end,
// so a condition met right at the deadline still counts.
bool pollUntil(const std::function<bool()>& poll, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        if (!poll()) {
            std::this_thread::sleep_for(50us);
        }
    }
    return done();
}

// stat reads the segment's file under /dev/shm, where Linux exposes POSIX shared memory. Masking
// st_mode with 0777 drops the file-type bits, so 0600 means owner read and write only. A failed
// ASSERT_EQ returns from this helper only, not from the calling test.
void expectFreshPrivateSegment(const std::string& name)
{
    struct stat info {};
    ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600U) << name;
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), sizeof(IPC::MessageSlot)) << name;
}

} // namespace

TEST(IPCBridge, CreatesBothNamedSegmentsAfresh)
{
    TestSupport::EngineSegments segments;
    {
        // The inner scope destroys this bridge, with its message still unread, before the next
        // bridge is built over the same names.
        Engine::IPCBridge earlier;
        // Nobody reads this direction yet: the message stays in the slot.
        ASSERT_TRUE(earlier.getDispatcher().send({{"type", "left_over"}}));
    }
    Engine::IPCBridge bridge;
    expectFreshPrivateSegment(IPC::segmentNames().guiToAudio);
    expectFreshPrivateSegment(IPC::segmentNames().audioToGui);

    GuiSide gui;
    std::vector<std::string> types;
    gui.dispatcher.subscribe("left_over", [&types](const json&) {
        types.push_back("left_over");
    });
    gui.dispatcher.subscribe("fresh", [&types](const json&) {
        types.push_back("fresh");
    });
    // The slot is free at once, and the old message is gone.
    ASSERT_TRUE(bridge.getDispatcher().send({{"type", "fresh"}}));
    // Messages are processed until the first type is recorded; the exact comparison below then
    // fails if "left_over" came through as well.
    EXPECT_TRUE(pollUntil(
        [&] {
            return gui.dispatcher.processNextMessage();
        },
        [&] {
            return !types.empty();
        }));
    EXPECT_EQ(types, std::vector<std::string>{"fresh"});
}

TEST(IPCBridge, PollDispatchesOneMessageAndSurvivesBadOnes)
{
    TestSupport::EngineSegments segments;
    Engine::IPCBridge bridge;
    GuiSide gui;
    std::vector<json> received;
    bool sentinelSeen = false;
    bridge.getDispatcher().subscribe("set_bpm", [&received](const json& data) {
        received.push_back(data);
    });
    bridge.getDispatcher().subscribe("sentinel", [&sentinelSeen](const json&) {
        sentinelSeen = true;
    });

    // handledWithSentinel is the number of poll() calls returning true until the sentinel arrives:
    // 1 means only the sentinel counted, so the raw text before it was not reported as handled; 2
    // means set_bpm was dispatched too.
    struct Case {
        const char* text;
        int handledWithSentinel;
        const char* expectedOutput;
    };
    const Case cases[] = {
        {R"({"type":5})", 1,
         "IPC message parse error: [json.exception.type_error.302] type must be string, but is number\n"},
        {"{oops", 1, "Received invalid IPC message: {oops"},
        {R"({"type":"PatternSelected","data":{"patternIdx":0}})", 1, ""},
        {R"({"data":{"bpm":99},"type":"set_bpm"})", 2, ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(putSurely(gui.sendChannel, c.text));
        sendSurely(gui.dispatcher, {{"type", "sentinel"}});
        // Reset for each case because the previous one left it true; bridge.poll() runs only
        // inside pollUntil, so the sentinel cannot be consumed before this reset.
        sentinelSeen = false;
        int handled = 0;
        testing::internal::CaptureStderr();
        pollUntil(
            [&] {
                const bool result = bridge.poll();
                handled += result ? 1 : 0;
                return result;
            },
            [&] {
                return sentinelSeen;
            });
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(sentinelSeen) << c.text;
        EXPECT_EQ(handled, c.handledWithSentinel) << c.text;
        // An empty expectedOutput is found at position 0 of any string, so the two valid cases
        // place no demand on stderr.
        EXPECT_NE(printed.find(c.expectedOutput), std::string::npos) << printed;
    }
    EXPECT_EQ(received, (std::vector<json>{{{"bpm", 99}}}));
}

TEST(IPCBridge, TwoThreadsExchangeAThousandMessagesInOrder)
{
    TestSupport::EngineSegments segments;
    constexpr int kCount = 1000;
    Engine::IPCBridge bridge;
    std::vector<int> engineReceived;
    // The handler runs inside bridge.poll() on the main thread and answers each count with an
    // echo, so engineReceived is touched only on that thread.
    bridge.getDispatcher().subscribe("count", [&](const json& data) {
        engineReceived.push_back(data.at("n").get<int>());
        sendSurely(bridge.getDispatcher(), {{"type", "echo"}, {"data", data}});
    });

    std::atomic<bool> guiDone{false};
    std::vector<int> guiReceived;
    std::thread guiThread([&] {
        GuiSide gui;
        gui.dispatcher.subscribe("echo", [&](const json& data) {
            guiReceived.push_back(data.at("n").get<int>());
        });
        for (int i = 0; i < kCount; ++i) {
            sendSurely(gui.dispatcher, {{"type", "count"}, {"data", {{"n", i}, {"pad", std::string(i % 200, 'p')}}}});
            while (processNextMessageGuarded(gui.dispatcher)) {
            }
        }
        pollUntil(
            [&] {
                return processNextMessageGuarded(gui.dispatcher);
            },
            [&] {
                return guiReceived.size() >= static_cast<std::size_t>(kCount);
            });
        guiDone = true;
    });
    pollUntil(
        [&] {
            return bridge.poll();
        },
        [&] {
            return guiDone.load();
        });
    // join() also makes guiReceived, which was filled on the GUI thread, visible here before it is
    // compared.
    guiThread.join();

    std::vector<int> expected(kCount);
    for (int i = 0; i < kCount; ++i) {
        expected[i] = i;
    }
    EXPECT_EQ(engineReceived, expected);
    EXPECT_EQ(guiReceived, expected);
}

// A bridge given segment names of its own carries the engine's conversation
// over those, as the program's bridge does over its fixed names.
TEST(IPCBridge, OverNamesOfItsOwnReceivesAndSendsThroughThem)
{
    TestSupport::PrivateSegment toEngine("qvBridgeIn");
    TestSupport::PrivateSegment fromEngine("qvBridgeOut");
    Engine::IPCBridge bridge(toEngine.name, fromEngine.name);
    IPC::SharedMemory guiSend(toEngine.name, "gui");
    IPC::SharedMemory guiReceive(fromEngine.name, "gui");
    guiReceive.startReaderThread();

    json received;
    bridge.getDispatcher().subscribe("set_bpm", [&](const json& data) {
        received = data;
        bridge.getDispatcher().send({{"type", "reply"}, {"data", data}});
    });
    ASSERT_TRUE(putSurely(guiSend, R"({"data":{"bpm":90},"type":"set_bpm"})"));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return bridge.poll();
    }));
    EXPECT_EQ(received, (json{{"bpm", 90}}));

    std::optional<std::string> reply;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return (reply = guiReceive.popMessage()).has_value();
    }));
    // "data" precedes "type" because nlohmann::json keeps object keys sorted by default, so dump()
    // writes them in alphabetical order.
    EXPECT_EQ(*reply, R"({"data":{"bpm":90},"type":"reply"})");
    guiReceive.stopReaderThread();
}
