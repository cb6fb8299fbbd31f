/*
 * Hands each subscription to the Subscriptions member, which ties the handler's lifetime to the
 * guard's.
 */
#include "gui/LVGL/v3/utils/HandlerGuard.hpp"

#include <utility>

namespace GUI::V3 {

void HandlerGuard::subscribe(EventDispatcher& dispatcher, const std::string& type, EventDispatcher::Handler handler)
{
    subscriptions.add(dispatcher, type, std::move(handler));
}

} // namespace GUI::V3
