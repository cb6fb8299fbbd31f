/*
 * Keeps each subscription it makes on an EventDispatcher so release can undo them all, skipping
 * dispatchers whose lifetime has expired.
 */
#include "common/Subscriptions.hpp"

#include <utility>

void Subscriptions::add(EventDispatcher& dispatcher, const std::string& type, EventDispatcher::Handler handler)
{
    const auto id = dispatcher.subscribe(type, std::move(handler));
    // An id of 0 is not kept, so release never unsubscribes it.
    if (id != 0) {
        held.push_back({&dispatcher, dispatcher.lifetime(), id});
    }
}

void Subscriptions::release()
{
    for (const Held& subscription : held) {
        if (!subscription.dispatcherAlive.expired()) {
            subscription.dispatcher->unsubscribe(subscription.id);
        }
    }
    held.clear();
}
