#pragma once

// For tests of message handlers: a dispatcher whose messages come back to
// itself through one private segment.

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/Polling.hpp"
#include "support/TestSegments.hpp"

namespace TestSupport {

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
        while (waitUntil([&] {
                   return (text = channel.popMessage()).has_value();
               })
               && *text != marker) {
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
