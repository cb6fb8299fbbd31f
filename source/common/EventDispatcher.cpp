/*
 * Sends JSON messages through the sender and hands received ones to handlers subscribed by type. A
 * message that finds no free slot waits in a bounded outbox, and kept messages always go before
 * newer ones. Received text is parsed with a depth bound and dispatched to the handlers of its
 * "type" with its "data". A handler unsubscribed while messages are dispatched is only marked, and
 * erased when the outermost dispatch ends. Invalid messages and failures are reported through
 * throttled lines, whose remaining counts are printed once the inbox runs empty.
 */
#include "common/EventDispatcher.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>

#include "common/BoundedJson.hpp"
#include "common/Console.hpp"
#include "common/Logger.hpp"
#include "common/QuotedText.hpp"
#include "ipc/IIPC.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"

EventDispatcher::EventDispatcher(IPC::IIPC* sender, IPC::SharedMemory* receiver) : sender(sender), receiver(receiver) {}

namespace {

// The type to name in a log line about a message that could not go out.
std::string typeForLog(const nlohmann::json& message)
{
    const auto type = message.find("type");
    if (message.is_object() && type != message.end() && type->is_string()) {
        return type->get<std::string>();
    }
    return "(none)";
}

// Gives false so a sender can return it as its own result.
bool logDropped(const char* type, std::size_t bytes)
{
    LOG_ERROR("Dropped IPC message of type %s (%zu bytes)", type, bytes);
    return false;
}

} // namespace

bool EventDispatcher::send(nlohmann::json message)
{
    std::string text;
    try {
        // dump throws, for example on a string that is not valid UTF-8; the message is then logged
        // and not sent.
        text = message.dump();
    } catch (const std::exception& error) {
        LOG_ERROR("Failed to send IPC message: %s", error.what());
        return false;
    }
    return sendText(text, typeForLog(message).c_str());
}

bool EventDispatcher::sendText(const std::string& text, const char* type)
{
    LOG_INFO("Sending IPC message: %s", text.c_str());
    // A text no slot can hold would block the outbox for ever.
    if (sender == nullptr || text.size() >= IPC::kMessageCapacity) {
        return logDropped(type, text.size());
    }
    // With an empty outbox the send may wait for a slot; otherwise the kept texts go first without
    // waiting, and the new one is tried only when all of them went, so messages leave in the order
    // they were sent.
    if (outbox.empty() ? sender->send(text) : sendKept(false) && sender->trySend(text)) {
        return true;
    }
    return keep(text, type);
}

bool EventDispatcher::keep(const std::string& text, const char* type)
{
    // The outbox holds whole texts up to kOutboxLimitBytes in total; a text that would pass it is
    // dropped.
    if (outboxBytes + text.size() > kOutboxLimitBytes) {
        return logDropped(type, text.size());
    }
    outboxBytes += text.size();
    outbox.push_back(text);
    return true;
}

void EventDispatcher::flushOutbox()
{
    // Waits for a slot for each kept text in turn, oldest first.
    sendKept(true);
}

bool EventDispatcher::sendKept(bool waitForSlot)
{
    while (!outbox.empty()) {
        const std::string& oldest = outbox.front();
        if (!(waitForSlot ? sender->send(oldest) : sender->trySend(oldest))) {
            // The first text that cannot go stops the loop, so no later one overtakes it.
            break;
        }
        // The size is taken before pop_front, which ends the life of the element oldest refers to.
        outboxBytes -= oldest.size();
        outbox.pop_front();
    }
    return outbox.empty();
}

EventDispatcher::SubscriptionId EventDispatcher::subscribe(const std::string& type, Handler handler)
{
    // An empty handler gets 0, which no subscription has since ids start at 1, so unsubscribing it
    // finds nothing.
    if (!handler) {
        return 0;
    }
    const SubscriptionId id = ++lastId;
    handlers[type].push_back({id, std::move(handler)});
    typeOf.emplace(id, type);
    return id;
}

void EventDispatcher::unsubscribe(SubscriptionId id)
{
    const auto type = typeOf.find(id);
    if (type == typeOf.end()) {
        return;
    }
    const auto list = handlers.find(type->second);
    // The id is forgotten at once, so unsubscribing it again returns early even while its entry is
    // only marked.
    typeOf.erase(type);
    if (list == handlers.end()) {
        return;
    }
    // Ids grow with each subscription, so each list is in id order.
    HandlerList& entries = list->second;
    const auto entry
        = std::lower_bound(entries.begin(), entries.end(), id, [](const Subscription& held, SubscriptionId wanted) {
              return held.id < wanted;
          });
    if (entry == entries.end() || entry->id != id) {
        return;
    }
    if (dispatchDepth > 0) {
        // The entry may be the handler running now: it is erased afterwards.
        entry->removed = true;
        removedWhileDispatching = true;
        return;
    }
    entries.erase(entry);
    // An empty list is erased, so a message of that type then logs that no handler exists.
    if (entries.empty()) {
        handlers.erase(list);
    }
}

void EventDispatcher::dispatch(HandlerList& list, const nlohmann::json& payload)
{
    // Counts nested dispatches, since a handler may process further messages; the outermost one to
    // end, even by an exception, erases the marked entries.
    struct Depth {
        EventDispatcher& dispatcher;
        explicit Depth(EventDispatcher& dispatcher) : dispatcher(dispatcher) { ++dispatcher.dispatchDepth; }
        ~Depth()
        {
            if (--dispatcher.dispatchDepth == 0 && dispatcher.removedWhileDispatching) {
                dispatcher.eraseRemoved();
            }
        }
    } depth(*this);
    // Handlers subscribed from here on go behind `count`: they wait for the next message.
    const std::size_t count = list.size();
    for (std::size_t index = 0; index < count; ++index) {
        const Subscription& entry = list[index];
        if (!entry.removed) {
            entry.handler(payload);
        }
    }
}

void EventDispatcher::eraseRemoved()
{
    removedWhileDispatching = false;
    for (auto list = handlers.begin(); list != handlers.end();) {
        std::erase_if(list->second, [](const Subscription& entry) {
            return entry.removed;
        });
        // Lists left empty are erased, as unsubscribe does outside a dispatch.
        list = list->second.empty() ? handlers.erase(list) : std::next(list);
    }
}

bool EventDispatcher::processNextMessage()
{
    if (receiver == nullptr) {
        return false;
    }
    const std::optional<std::string> text = receiver->popMessage();
    if (!text) {
        // An empty inbox marks the end of a burst: the throttled lines' waiting counts are printed
        // now.
        reportDueLines();
        return false;
    }
    if (text->empty()) {
        return false;
    }
    LOG_INFO("Received IPC message: %s", text->c_str());

    // With syntax errors discarded a malformed text gives a discarded value, which is_object
    // rejects; nesting that is too deep still throws, and processNextMessageGuarded reports it.
    const nlohmann::json message = Common::parseBoundedJson(*text, Common::SyntaxErrors::Discarded);
    if (!message.is_object() || !message.contains("type")) {
        reportInvalid(*text);
        return false;
    }
    // A "type" that is not a string makes get throw; the guarded caller reports it as a failure.
    const std::string type = message.at("type").get<std::string>();
    // Messages without "data" give their handlers an empty object rather than nothing.
    static const nlohmann::json noData = nlohmann::json::object();
    const auto data = message.find("data");
    const nlohmann::json& payload = data != message.end() ? *data : noData;

    const auto found = handlers.find(type);
    if (found == handlers.end()) {
        LOG_WARN("No handlers for event type: %s", type.c_str());
        return false;
    }
    dispatch(found->second, payload);
    return true;
}

std::size_t EventDispatcher::waitingMessages() const
{
    return receiver != nullptr ? receiver->inboxSize() : 0;
}

void EventDispatcher::reportInvalid(const std::string& text)
{
    const auto now = Common::ThrottledLine::Clock::now();
    // A suppressed occurrence stays counted and is reported later by reportDueLines.
    if (!invalidLine.occur(now)) {
        return;
    }
    const std::uint64_t count = invalidLine.take(now);
    // The count includes this message: 5 gives "(and 4 more)".
    if (count == 1) {
        Common::Console::invalid("Received invalid IPC message: ", Common::quoted(text));
    } else {
        Common::Console::invalid("Received invalid IPC message: ", Common::quoted(text), " (and ", count - 1, " more)");
    }
}

void EventDispatcher::reportFailure(const std::exception& error)
{
    const auto now = Common::ThrottledLine::Clock::now();
    if (!failureLine.occur(now)) {
        return;
    }
    const std::uint64_t count = failureLine.take(now);
    if (count == 1) {
        Common::Console::err("IPC message parse error: ", error.what());
    } else {
        Common::Console::err("IPC message parse error: ", error.what(), " (and ", count - 1, " more)");
    }
}

void EventDispatcher::reportDueLines()
{
    // Nothing waits, so the clock is not read.
    if (!invalidLine.hasUnreported() && !failureLine.hasUnreported()) {
        return;
    }
    const auto now = Common::ThrottledLine::Clock::now();
    if (const std::uint64_t count = invalidLine.due(now)) {
        Common::Console::invalid("Received ", count, " more invalid IPC messages");
    }
    if (const std::uint64_t count = failureLine.due(now)) {
        Common::Console::err("IPC message parse errors: ", count, " more");
    }
}

// Any std::exception from parsing or a handler is reported through the throttled failure line, and
// the message counts as not handled.
bool processNextMessageGuarded(EventDispatcher& dispatcher)
{
    try {
        return dispatcher.processNextMessage();
    } catch (const std::exception& error) {
        dispatcher.reportFailure(error);
        return false;
    }
}
