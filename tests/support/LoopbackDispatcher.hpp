#pragma once

// For tests of message handlers: a dispatcher whose messages come back to
// itself through one private segment.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/Polling.hpp"

namespace TestSupport {

// A segment name used by no other test process and no other caller in this one.
inline std::string uniqueSegmentName(const std::string& prefix)
{
    static std::atomic<int> count{0};
    return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(count++);
}

class LoopbackDispatcher {
public:
    LoopbackDispatcher() : channel(uniqueSegmentName("qvLoopback"), "audio"), dispatcher(&channel, &channel)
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

    IPC::SharedMemory channel;
    EventDispatcher dispatcher;
};

} // namespace TestSupport
