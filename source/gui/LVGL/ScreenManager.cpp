/*
 * Keeps the screens in a map by id and shows one with lv_screen_load, recording it as current only
 * when it could be shown.
 */
#include "gui/LVGL/ScreenManager.hpp"

namespace GUI {

ScreenManager* ScreenManager::getInstance()
{
    static auto* const instance = new ScreenManager();
    return instance;
}

void ScreenManager::addScreen(int id, V3::IScreen* screen)
{
    screens[id] = screen;
}

void ScreenManager::loadScreen(int id)
{
    const auto found = screens.find(id);
    if (found == screens.end() || found->second == nullptr) {
        return;
    }
    lv_obj_t* root = found->second->getScreen();
    if (root == nullptr) {
        return;
    }
    // Set only after both checks pass, so the current screen always has a built root.
    currentScreen = found->second;
    lv_screen_load(root);
}

} // namespace GUI
