#pragma once

// For tests of message handlers: a dispatcher whose messages come back to
// itself through one private segment, and the polling both it and other
// fixtures wait with.

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/TestSegments.hpp"

namespace TestSupport {

// Long enough for any thread of a loaded machine to have run.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(10);

// Polls done every millisecond until it holds; false when it did not within wait.
template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds wait = kPatience)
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
    // handler took it. What a handler throws comes out here.
    bool deliver(const std::string& type, nlohmann::json data)
    {
        dispatcher.send({{"type", type}, {"data", std::move(data)}});
        return waitUntil([this] {
            dispatcher.flushOutbox();
            return dispatcher.processNextMessage();
        });
    }

    // The first text that the handlers run so far sent back, or nothing when
    // they sent none. A marker sent now comes back behind everything they
    // sent, so "none" is known once it is back, with no time window to wait
    // out. Whatever else came back before the marker is dropped.
    std::optional<nlohmann::json> nextReply()
    {
        const std::string marker = nlohmann::json{{"type", "loopback_marker"}, {"data", markers++}}.dump();
        // Replies the dispatcher kept back go out before the marker.
        const auto sentKeptAndMarker = [&] {
            dispatcher.flushOutbox();
            return !dispatcher.hasPendingMessages() && channel.send(marker);
        };
        if (!waitUntil(sentKeptAndMarker)) {
            ADD_FAILURE() << "the loopback channel stays full";
            return std::nullopt;
        }
        std::optional<nlohmann::json> reply;
        std::optional<std::string> text;
        while (waitUntil([&] { return (text = channel.popMessage()).has_value(); }) && *text != marker) {
            const nlohmann::json message = nlohmann::json::parse(*text);
            if (!reply && message.value("type", "") != "loopback_marker") {
                reply = message;
            }
        }
        if (text != marker) {
            ADD_FAILURE() << "the loopback marker never came back";
        }
        return reply;
    }

    PrivateSegment segment{"qvLoopback"};
    IPC::SharedMemory channel;
    EventDispatcher dispatcher;

private:
    int markers = 0;
};

} // namespace TestSupport
