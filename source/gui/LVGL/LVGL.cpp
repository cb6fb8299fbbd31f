#include "gui/LVGL/LVGL.hpp"

#include <thread>

#include "common/Console.hpp"
#include "gui/LVGL/GuiThreadSteps.hpp"
#include "gui/LVGL/ScreenStartup.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/InstrumentScreen.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/SequencerScreen.hpp"

namespace GUI {

void LVGL::start()
{
    Common::Console::out("[Main] Démarrage du thread GUI...");
    std::thread(&LVGL::runGuiThread).detach();
}

void LVGL::stop() {}

void LVGL::runGuiThread()
{
    Common::Console::out("[LVGL] Thread GUI démarré");
    GuiThreadSteps::openWindow();
    GuiThreadSteps::loadFonts();
    GuiThreadSteps::loadProject();
    GuiThreadSteps::joinChannels();
    // In this frame for the life of the process: the body never returns.
    V3::SequencerScreen sequencerScreen;
    V3::InstrumentScreen instrumentScreen;
    ScreenStartup::run(sequencerScreen, instrumentScreen);
    bool woken = true;
    for (;;) {
        std::chrono::milliseconds pause = GuiThreadSteps::runLoopTurn();
        // The timers of that turn read the input that woke it; one more turn at once lets
        // the screen's update() show its effect in the next frame.
        if (woken) {
            pause = std::chrono::milliseconds(0);
        }
        woken = GuiThreadSteps::waitForWork(pause);
    }
}

} // namespace GUI
