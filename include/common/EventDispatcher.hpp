#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "common/ThrottledLine.hpp"

namespace IPC {
class IIPC;
class SharedMemory;
} // namespace IPC

// Turns messages {"type": string, "data": any} into compact JSON text for the
// sending channel, and dispatches texts from the receiving channel's inbox to
// the handlers subscribed for their type. Used by one thread only (the one that
// drains it), so neither the handler map nor the outbox is locked.
//
// A text the channel refuses (its slot stayed busy) is kept in the outbox and
// goes out, in order, before anything sent later: nothing is lost while the
// other side lives, only delayed. While the outbox holds texts, a send waits on
// the channel for nothing, so a burst costs its sender at most one refusal.
class EventDispatcher {
public:
    // Called with the message's "data" (an empty object when it has none).
    using Handler = std::function<void(const nlohmann::json&)>;
    // Names one subscription for unsubscribe; 0 names none.
    using SubscriptionId = std::uint64_t;

    // Neither channel is owned; either may be null (nothing is sent / received).
    EventDispatcher(IPC::IIPC* sender, IPC::SharedMemory* receiver);

    // At most this much text waits in the outbox; past it messages are dropped.
    static constexpr std::size_t kOutboxLimitBytes = 4 * 1024 * 1024;

    // True when the text went into the channel or into the outbox. A message
    // that cannot be serialised, that no channel could carry, that finds no
    // sender or a full outbox is dropped with an Error line, and gives false.
    bool send(nlohmann::json message);
    // The same for a message already written as its compact JSON text, whose
    // "type" is `type` (named in the log line of a dropped text). Builds no
    // JSON value, so a sender that writes its text into a buffer made once
    // allocates nothing unless the text has to wait in the outbox.
    bool sendText(const std::string& text, const char* type);

    // Sends what the outbox holds, oldest first, until the channel refuses one
    // (after its usual wait). Draining loops call it once per turn.
    void flushOutbox();
    bool hasPendingMessages() const { return !outbox.empty(); }

    // Handlers of one type run in subscription order; an empty handler is
    // ignored (and gives 0). One subscribed while a message is dispatched is
    // first called for a later message.
    SubscriptionId subscribe(const std::string& type, Handler handler);
    // Removes a handler, also from inside a handler: once removed it is not
    // called again, not even for the message being dispatched. An id that
    // names no handler is ignored.
    void unsubscribe(SubscriptionId id);
    // The handlers subscribed and not removed, of every type.
    std::size_t handlerCount() const { return typeOf.size(); }
    // Expires when the dispatcher goes: what holders of its subscriptions
    // check before removing them (see Subscriptions).
    std::weak_ptr<const void> lifetime() const { return alive; }

    // Takes at most one text from the inbox. True when it was a valid message
    // whose handlers ran. Throws what a handler throws, and the JSON type error
    // of a "type" that is not a string. An invalid text is reported in red,
    // at most one line a second (see reportDueLines).
    bool processNextMessage();
    // The texts waiting in the receiver's inbox.
    std::size_t waitingMessages() const;

    // Prints the line of a dispatch that threw, at most one a second: a line
    // printed after a quiet second gives the failures it stands for.
    void reportFailure(const std::exception& error);
    // Prints the counts of invalid texts and failed dispatches not shown yet,
    // once their second has passed. Called when the inbox is found empty and
    // at the end of each drain, it reports the end of a flood.
    void reportDueLines();

private:
    // Sends the outbox, oldest first, until the channel refuses a text, waiting
    // on a busy slot or not; true when the outbox is then empty.
    bool sendKept(bool waitForSlot);
    bool keep(const std::string& text, const char* type);

    struct Subscription {
        SubscriptionId id;
        Handler handler;
        bool removed = false;
    };
    // A deque, so that handlers subscribed during a dispatch move none of the
    // entries being called; entries removed meanwhile are erased after it.
    using HandlerList = std::deque<Subscription>;
    void dispatch(HandlerList& list, const nlohmann::json& payload);
    void eraseRemoved();
    void reportInvalid(const std::string& text);

    std::unordered_map<std::string, HandlerList> handlers;
    std::unordered_map<SubscriptionId, std::string> typeOf;
    SubscriptionId lastId = 0;
    int dispatchDepth = 0;
    bool removedWhileDispatching = false;
    std::shared_ptr<const char> alive = std::make_shared<const char>(0);
    IPC::IIPC* sender;
    IPC::SharedMemory* receiver;
    std::deque<std::string> outbox;
    std::size_t outboxBytes = 0;
    Common::ThrottledLine invalidLine;
    Common::ThrottledLine failureLine;
};

// processNextMessage behind the one catch that keeps a bad message from ending
// the process: a standard exception prints "IPC message parse error: <what>"
// on the standard error stream (through reportFailure) and gives false.
bool processNextMessageGuarded(EventDispatcher& dispatcher);

// Dispatches the texts that wait in the inbox when it is called, each through
// processNextMessageGuarded, so that one that is invalid, has no handler or
// makes a handler throw costs that text only. Texts that arrive meanwhile wait
// for the next call: a peer that keeps sending cannot hold the caller's loop.
// Calls afterHandled() after each text whose handlers ran; gives their number.
template <typename AfterHandled> std::size_t drainInbox(EventDispatcher& dispatcher, AfterHandled afterHandled)
{
    std::size_t handled = 0;
    for (std::size_t waiting = dispatcher.waitingMessages(); waiting > 0; --waiting) {
        if (processNextMessageGuarded(dispatcher)) {
            ++handled;
            afterHandled();
        }
    }
    dispatcher.reportDueLines();
    return handled;
}
