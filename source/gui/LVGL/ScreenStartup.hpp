#pragma once

#include "gui/LVGL/v3/IScreen.hpp"

namespace GUI {

// The GUI thread's making of its two screens, once the project is loaded and
// the GUI side of the messaging is up. GUI thread only.
class ScreenStartup {
public:
    // Registers both screens, initialises the sequencer screen before the
    // instrument screen (so its handlers run first for a message both handle,
    // and its first messages go out first), shows the sequencer screen and
    // gives the keyboard to it. The screens must live as long as the user
    // interface: the registry and the keyboard group keep pointing at them.
    static void run(V3::IScreen& sequencerScreen, V3::IScreen& instrumentScreen);

private:
    // The active screen's root goes into a group of its own that the first
    // keypad device reads into, for the rest of the run: its key handlers
    // then act whichever screen is shown.
    static void routeKeyboardToActiveScreen();
};

} // namespace GUI
