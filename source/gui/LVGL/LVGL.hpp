#pragma once

#include "gui/LVGL/IGUI.hpp"

namespace GUI {

// The LVGL user interface. start() launches the detached GUI thread, which
// owns LVGL, the window, the fonts, the project, the screens and the GUI side
// of the messaging for the rest of the process. Nothing stops that thread: the
// process ends when the window is closed.
class LVGL : public IGUI {
public:
    LVGL() = default;

    // Throws std::system_error when the thread cannot be started.
    void start() override;
    // The GUI thread is never stopped.
    void stop() override;

    // The GUI thread's body. Static, so that the thread holds nothing of the
    // host object, which its owner may delete while the thread runs.
    [[noreturn]] static void runGuiThread();
};

} // namespace GUI
