#include "gui/LVGL/v3/AComponent.hpp"

#include "gui/LVGL/GuiEventDispatcher.hpp"

namespace GUI::V3 {

AComponent::AComponent()
    : dispatcher(GUI::eventDispatcher)
{
}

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

} // namespace GUI::V3
