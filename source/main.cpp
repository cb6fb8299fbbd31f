#include <signal.h>

#include <exception>
#include <memory>

#include "Application.hpp"
#include "common/Logger.hpp"
#include "gui/LVGL/LVGL.hpp"

namespace {

// The GUI's toolkit ends the program on SIGTERM between two turns of its loop,
// the way closing the window does: a save under way finishes, the segments
// go, and the status is 0. A closed terminal (SIGHUP) and the quit key
// (SIGQUIT) end it the same way.
void endAsOnTerminate(int)
{
    ::raise(SIGTERM);
}

void handleSignals()
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = endAsOnTerminate;
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);
    // A peer that went away makes a write fail with EPIPE, which the writer
    // reports, instead of ending the program.
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
}

// The engine cannot start without its channels; a failure here ends the
// program with an Error line instead of an uncaught exception.
std::unique_ptr<Application> makeApplication()
{
    try {
        return std::make_unique<Application>(std::make_unique<GUI::LVGL>());
    } catch (const std::exception& error) {
        LOG_ERROR("[Main] Cannot start the audio engine: %s", error.what());
        return nullptr;
    }
}

} // namespace

int main()
{
    handleSignals();
    const std::unique_ptr<Application> application = makeApplication();
    if (!application) {
        return 1;
    }
    // The process normally ends when the window is closed; run returns only
    // if the engine's loop ends on its own, and then the program stops at once.
    application->run();
    application->stop();
    return 0;
}
