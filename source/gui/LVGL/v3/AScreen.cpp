/*
 * Owns a screen's top-level components, updating them in the order they were appended and deleting
 * them before the root.
 */
#include "gui/LVGL/v3/AScreen.hpp"

namespace GUI::V3 {

AScreen::~AScreen()
{
    // A screen whose init() never made a root deletes nothing here.
    if (root == nullptr) {
        return;
    }
    for (IComponent* component : components) {
        delete component;
    }
    components.clear();
    lv_obj_delete(root);
    root = nullptr;
}

void AScreen::update()
{
    for (IComponent* component : components) {
        component->update();
    }
}

} // namespace GUI::V3
