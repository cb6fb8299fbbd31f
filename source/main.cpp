#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "Application.hpp"
#include "common/Logger.hpp"
#include "gui/LVGL/LVGL.hpp"

namespace {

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
