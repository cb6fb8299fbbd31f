#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace IPC {
class IIPC;
class SharedMemory;
} // namespace IPC

// Turns messages {"type": string, "data": any} into compact JSON text for the
// sending channel, and dispatches texts from the receiving channel's inbox to
// the handlers subscribed for their type. Used by one thread only (the one that
// drains it), so the handler map is not locked.
class EventDispatcher {
public:
    // Called with the message's "data" (an empty object when it has none).
    using Handler = std::function<void(const nlohmann::json&)>;

    // Neither channel is owned; either may be null (nothing is sent / received).
    EventDispatcher(IPC::IIPC* sender, IPC::SharedMemory* receiver);

    // True when the channel accepted the text. A message that cannot be
    // serialised or that the channel drops is logged at Error level.
    bool send(nlohmann::json message);

    // Handlers of one type run in subscription order; an empty handler is ignored.
    void subscribe(const std::string& type, Handler handler);

    // Takes at most one text from the inbox. True when it was a valid message
    // whose handlers ran. Throws what a handler throws, and the JSON type error
    // of a "type" that is not a string.
    bool processNextMessage();

private:
    std::unordered_map<std::string, std::vector<Handler>> handlers;
    IPC::IIPC* sender;
    IPC::SharedMemory* receiver;
};

// processNextMessage behind the one catch that keeps a bad message from ending
// the process: a standard exception prints "IPC message parse error: <what>"
// on the standard error stream and gives false. Drains call it until false.
bool processNextMessageGuarded(EventDispatcher& dispatcher);
