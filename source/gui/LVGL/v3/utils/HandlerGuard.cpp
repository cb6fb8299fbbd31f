#include "gui/LVGL/v3/utils/HandlerGuard.hpp"

#include <utility>

namespace GUI::V3 {

void HandlerGuard::subscribe(EventDispatcher& dispatcher, const std::string& type, EventDispatcher::Handler handler)
{
    dispatcher.subscribe(type,
                         [guard = std::weak_ptr<char>(alive),
                          handler = std::move(handler)](const nlohmann::json& data) {
                             if (!guard.expired()) {
                                 handler(data);
                             }
                         });
}

} // namespace GUI::V3
