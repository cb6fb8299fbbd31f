#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/EventDispatcher.hpp"

// Handlers that end with their owner: each one subscribed through this is
// removed from its dispatcher when this goes, so a dispatcher's handlers come
// and go with the modules and widgets that own them. A dispatcher that went
// first is left alone. A copy holds none: the copy of an owner (a module's
// clone) is never called for messages, and removes nothing of the original's.
// Used on its dispatcher's thread.
class Subscriptions {
public:
    Subscriptions() = default;
    Subscriptions(const Subscriptions& /*other*/) {}
    Subscriptions& operator=(const Subscriptions& /*other*/) { return *this; }
    ~Subscriptions() { release(); }

    void add(EventDispatcher& dispatcher, const std::string& type, EventDispatcher::Handler handler);
    // Removes every handler added so far.
    void release();

private:
    struct Held {
        EventDispatcher* dispatcher;
        std::weak_ptr<const void> dispatcherAlive;
        EventDispatcher::SubscriptionId id;
    };
    std::vector<Held> held;
};
