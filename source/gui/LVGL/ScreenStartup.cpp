/*
 * Registers the two screens with the ScreenManager, builds them, shows the sequencer screen and
 * routes the first keypad to it.
 */
#include "gui/LVGL/ScreenStartup.hpp"

#include <lvgl.h>

#include "common/Logger.hpp"
#include "gui/LVGL/ScreenManager.hpp"

namespace GUI {

void ScreenStartup::run(V3::IScreen& sequencerScreen, V3::IScreen& instrumentScreen)
{
    ScreenManager* screens = ScreenManager::getInstance();
    screens->addScreen(ScreenId::Sequencer, &sequencerScreen);
    screens->addScreen(ScreenId::Instrument, &instrumentScreen);

    sequencerScreen.init();
    instrumentScreen.init();

    screens->loadScreen(ScreenId::Sequencer);
    LOG_INFO("[LVGL] Sequencer screen loaded");

    routeKeyboardToActiveScreen();
    LOG_INFO("[LVGL] Keyboard configured");
}

void ScreenStartup::routeKeyboardToActiveScreen()
{
    lv_group_t* group = lv_group_create();
    // The active screen is the sequencer screen that run has just loaded.
    lv_group_add_obj(group, lv_screen_active());
    for (lv_indev_t* device = lv_indev_get_next(nullptr); device != nullptr; device = lv_indev_get_next(device)) {
        // Only the first keypad found gets the group. With no keypad device, the group is made but
        // read by nothing.
        if (lv_indev_get_type(device) == LV_INDEV_TYPE_KEYPAD) {
            lv_indev_set_group(device, group);
            return;
        }
    }
}

} // namespace GUI
