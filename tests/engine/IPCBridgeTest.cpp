#include "engine/IPCBridge.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/Polling.hpp"
#include "support/TestSegments.hpp"

namespace {

// A bridge given segment names of its own carries the engine's conversation
// over those, as the program's bridge does over its fixed names.
TEST(IPCBridgeTest, ABridgeOverNamesOfItsOwnReceivesAndSendsThroughThem)
{
    TestSupport::PrivateSegment toEngine("qvBridgeIn");
    TestSupport::PrivateSegment fromEngine("qvBridgeOut");
    Engine::IPCBridge bridge(toEngine.name, fromEngine.name);
    IPC::SharedMemory guiSend(toEngine.name, "gui");
    IPC::SharedMemory guiReceive(fromEngine.name, "gui");
    guiReceive.startReaderThread();

    nlohmann::json received;
    bridge.getDispatcher().subscribe("set_bpm", [&](const nlohmann::json& data) {
        received = data;
        bridge.getDispatcher().send({{"type", "reply"}, {"data", data}});
    });
    ASSERT_TRUE(guiSend.send(R"({"data":{"bpm":90},"type":"set_bpm"})"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return bridge.poll(); }));
    EXPECT_EQ(received, (nlohmann::json{{"bpm", 90}}));

    std::optional<std::string> reply;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (reply = guiReceive.popMessage()).has_value(); }));
    EXPECT_EQ(*reply, R"({"data":{"bpm":90},"type":"reply"})");
    guiReceive.stopReaderThread();
}

} // namespace
