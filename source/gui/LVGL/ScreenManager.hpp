#pragma once

#include <map>

#include "gui/LVGL/v3/IScreen.hpp"

namespace GUI {

// Registry keys of the two screens.
enum ScreenId : int {
    Sequencer = 0,
    Instrument = 1,
};

// The screens by id and the one shown. It does not own the screens. Made on
// first use and never freed; GUI thread only.
class ScreenManager {
public:
    static ScreenManager* getInstance();

    // A second screen under the same id replaces the first.
    void addScreen(int id, V3::IScreen* screen);
    // Null until the first screen is shown.
    V3::IScreen* getCurrentScreen() const { return currentScreen; }
    // Shows the screen at once. An id that is not registered, or a screen
    // whose root is not built yet, changes nothing.
    void loadScreen(int id);

private:
    ScreenManager() = default;

    std::map<int, V3::IScreen*> screens;
    V3::IScreen* currentScreen = nullptr;
};

} // namespace GUI
