#pragma once

// For tests of message handlers: a dispatcher whose messages come back to
// itself through one private segment, and the polling both it and other
// fixtures wait with.

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/TestSegments.hpp"

namespace TestSupport {

// Polls done every millisecond until it holds; false when it did not within wait.
template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds wait = std::chrono::seconds(1))
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class LoopbackDispatcher {
public:
    LoopbackDispatcher() : channel(segment.name, "audio"), dispatcher(&channel, &channel)
    {
        channel.startReaderThread();
    }
    ~LoopbackDispatcher() { channel.stopReaderThread(); }

    // Sends {"type", "data"} and dispatches it once it is back; false when no
    // handler took it within a second. What a handler throws comes out here.
    bool deliver(const std::string& type, nlohmann::json data)
    {
        dispatcher.send({{"type", type}, {"data", std::move(data)}});
        return waitUntil([this] { return dispatcher.processNextMessage(); });
    }

    // The next text that comes back, if one does within wait.
    std::optional<nlohmann::json> nextReply(std::chrono::milliseconds wait = std::chrono::milliseconds(300))
    {
        std::optional<std::string> text;
        waitUntil([&] { return (text = channel.popMessage()).has_value(); }, wait);
        return text ? std::optional<nlohmann::json>(nlohmann::json::parse(*text)) : std::nullopt;
    }

    PrivateSegment segment{"qvLoopback"};
    IPC::SharedMemory channel;
    EventDispatcher dispatcher;
};

} // namespace TestSupport
