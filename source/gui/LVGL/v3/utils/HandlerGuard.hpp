#pragma once

#include <memory>
#include <string>

#include "common/EventDispatcher.hpp"

namespace GUI::V3 {

// The dispatcher offers no removal of handlers. A handler subscribed through
// a guard is skipped once the guard is destroyed, so a component or widget
// that keeps a guard as a member is never called after it is gone.
class HandlerGuard {
public:
    void subscribe(EventDispatcher& dispatcher, const std::string& type, EventDispatcher::Handler handler);

private:
    std::shared_ptr<char> alive = std::make_shared<char>(0);
};

} // namespace GUI::V3
