#pragma once

#include <string>

#include "common/EventDispatcher.hpp"
#include "common/Subscriptions.hpp"

namespace GUI::V3 {

// A handler subscribed through a guard is removed from the dispatcher when
// the guard is destroyed, so a component or widget that keeps a guard as a
// member is never called after it is gone, and the dispatcher keeps no
// handler of a widget that went.
class HandlerGuard {
public:
    void subscribe(EventDispatcher& dispatcher, const std::string& type, EventDispatcher::Handler handler);

private:
    Subscriptions subscriptions;
};

} // namespace GUI::V3
