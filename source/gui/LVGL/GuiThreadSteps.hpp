#pragma once

#include <chrono>
#include <cstdint>

#include <lvgl.h>

namespace GUI {

// The steps of the GUI thread's body (GUI::LVGL::runGuiThread), in the order
// it runs them. All run on the GUI thread.
class GuiThreadSteps {
public:
    static constexpr int kWindowWidth = 800;
    static constexpr int kWindowHeight = 480;
    // A frame at most this often while something moves: the playing hand
    // turns in steps of a sixtieth of a turn at 120 BPM. A still window draws
    // nothing at all.
    static constexpr std::uint32_t kFramePeriodMs = 16;
    // The longest sleep between two turns of the loop, whatever the timer
    // handler answers (it may answer that no timer is ready at all). Input and
    // received messages end a sleep at once, so this only bounds an idle one.
    static constexpr std::chrono::milliseconds kLongestSleep{1000};
    // How soon a text the engine's channel refused (its slot stayed busy) is
    // offered again: a key pressed on a loaded machine waits this, not an
    // idle sleep.
    static constexpr std::chrono::milliseconds kRefusedSendRetry{5};

    // LVGL, the resizable window titled "Quorvane" with its mouse,
    // right-button and keyboard devices. Without a window there is no user
    // interface: an Error line is logged and the process ends with status 1.
    static lv_display_t* openWindow();
    // A font file that cannot be used leaves the built-in fonts in force.
    static void loadFonts();
    // The project of "project_save.json", or the default project.
    static void loadProject();
    // Opens both channels the engine created, makes the GUI dispatcher and
    // starts the receiving reader thread, and a thread that wakes the loop when
    // a message is received. A channel that cannot be opened logs
    // an Error line and ends the process with status 1.
    static void joinChannels();

    // Handles the received messages waiting now; one that is not handled (no
    // handler, not readable, or its handler threw) costs itself only. Those
    // that arrive meanwhile wait for the next turn.
    static void drainMessages();
    // One turn of the loop: drain, update the shown screen, run the toolkit's
    // timers. Gives how long to sleep before the next turn: no longer than
    // kRefusedSendRetry while a refused text waits to be sent.
    static std::chrono::milliseconds runLoopTurn();
    static std::chrono::milliseconds sleepAfterTimers(std::uint32_t timerHandlerResult);
    // Sleeps until the timeout, an SDL event (input, window) or a received
    // message; true when an event or a message ended it. A sleep between two
    // frames waits on the window system's socket without reading it.
    static bool waitForWork(std::chrono::milliseconds timeout);
};

} // namespace GUI
