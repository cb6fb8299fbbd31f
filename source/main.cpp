#include <exception>
#include <memory>

#include "Application.hpp"
#include "TerminationSignals.hpp"
#include "common/Logger.hpp"
#include "common/ProcessEndGate.hpp"
#include "gui/LVGL/LVGL.hpp"

namespace {

// The engine cannot start without its channels; a failure here ends the
// program with an Error line instead of an uncaught exception.
std::unique_ptr<Application> makeApplication()
{
    // A signal meanwhile ends the program once its segments are made and known.
    const Common::ProcessEndGate::Pass pass = Common::ProcessEndGate::enter();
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
    TerminationSignals::takeOver();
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
