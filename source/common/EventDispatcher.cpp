#include "common/EventDispatcher.hpp"

#include <exception>
#include <optional>

#include "common/Console.hpp"
#include "common/Logger.hpp"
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
        text = message.dump();
    } catch (const std::exception& error) {
        LOG_ERROR("Failed to send IPC message: %s", error.what());
        return false;
    }
    return deliver(text, typeForLog(message).c_str());
}

bool EventDispatcher::sendText(const std::string& text, const char* type)
{
    return deliver(text, type);
}

bool EventDispatcher::deliver(const std::string& text, const char* type)
{
    LOG_INFO("Sending IPC message: %s", text.c_str());
    // A text no slot can hold would block the outbox for ever.
    if (sender == nullptr || text.size() >= IPC::kMessageCapacity) {
        return logDropped(type, text.size());
    }
    if (outbox.empty() ? sender->send(text) : sendKept(false) && sender->trySend(text)) {
        return true;
    }
    return keep(text, type);
}

bool EventDispatcher::keep(const std::string& text, const char* type)
{
    if (outboxBytes + text.size() > kOutboxLimitBytes) {
        return logDropped(type, text.size());
    }
    outboxBytes += text.size();
    outbox.push_back(text);
    return true;
}

void EventDispatcher::flushOutbox()
{
    sendKept(true);
}

bool EventDispatcher::sendKept(bool waitForSlot)
{
    while (!outbox.empty()) {
        const std::string& oldest = outbox.front();
        if (!(waitForSlot ? sender->send(oldest) : sender->trySend(oldest))) {
            break;
        }
        outboxBytes -= oldest.size();
        outbox.pop_front();
    }
    return outbox.empty();
}

void EventDispatcher::subscribe(const std::string& type, Handler handler)
{
    if (handler) {
        handlers[type].push_back(std::move(handler));
    }
}

bool EventDispatcher::processNextMessage()
{
    if (receiver == nullptr) {
        return false;
    }
    const std::optional<std::string> text = receiver->popMessage();
    if (!text || text->empty()) {
        return false;
    }
    LOG_INFO("Received IPC message: %s", text->c_str());

    const nlohmann::json message = nlohmann::json::parse(*text, nullptr, false);
    if (!message.is_object() || !message.contains("type")) {
        Common::Console::invalid("Received invalid IPC message: ", *text);
        return false;
    }
    const std::string type = message.at("type").get<std::string>();
    const nlohmann::json payload = message.contains("data") ? message.at("data") : nlohmann::json::object();

    const auto found = handlers.find(type);
    if (found == handlers.end()) {
        LOG_WARN("No handlers for event type: %s", type.c_str());
        return false;
    }
    // A handler may subscribe further handlers (even of this type) while it
    // runs; they take effect from the next message on.
    const std::vector<Handler> subscribed = found->second;
    for (const Handler& handler : subscribed) {
        handler(payload);
    }
    return true;
}

bool processNextMessageGuarded(EventDispatcher& dispatcher)
{
    try {
        return dispatcher.processNextMessage();
    } catch (const std::exception& error) {
        Common::Console::err("IPC message parse error: ", error.what());
        return false;
    }
}
