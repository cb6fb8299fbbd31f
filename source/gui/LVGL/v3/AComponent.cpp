/*
 * Implements the shared component helpers: deletion by the destructor rule, the widget update
 * loop, and subscriptions that lapse when the component is destroyed.
 */
#include "gui/LVGL/v3/AComponent.hpp"

#include "gui/LVGL/GuiEventDispatcher.hpp"

namespace GUI::V3 {

// The dispatcher pointer is copied now. A component made while GUI::eventDispatcher is null keeps
// null, and subscribeWhileAlive then does nothing.
AComponent::AComponent() : dispatcher(GUI::eventDispatcher) {}

void AComponent::deleteWidgetsAndRoot()
{
    if (root == nullptr) {
        return;
    }
    for (IWidget* widget : widgets) {
        delete widget;
    }
    widgets.clear();
    lv_obj_delete(root);
    root = nullptr;
}

void AComponent::updateWidgets()
{
    for (IWidget* widget : widgets) {
        widget->update();
    }
}

void AComponent::subscribeWhileAlive(const std::string& type, EventDispatcher::Handler handler)
{
    if (dispatcher == nullptr || !handler) {
        return;
    }
    dispatcher->subscribe(type,
                          [lifetime = std::weak_ptr<bool>(alive),
                           handler = std::move(handler)](const nlohmann::json& data) {
                              if (!lifetime.expired()) {
                                  handler(data);
                              }
                          });
}

} // namespace GUI::V3
