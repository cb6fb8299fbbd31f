#pragma once

#include <memory>

#include "engine/AudioEngine.hpp"
#include "gui/LVGL/IGUI.hpp"

// Owns the sound engine and the user interface host and starts them in the
// order that makes start-up safe: the engine's constructor creates both
// shared-memory segments before the GUI thread opens them, and the engine's
// output chain exists before the first GUI message is handled. Main thread only.
class Application {
public:
    // Creates the engine, then takes the GUI host. When creating the engine
    // throws, the GUI host is destroyed and the exception goes on.
    explicit Application(std::unique_ptr<GUI::IGUI> guiHost);

    // Initialises the engine, starts the GUI thread, then runs the engine's
    // control loop; returns only when that loop has ended.
    void run();
    void stop();

private:
    // Declared in this order so that the GUI host is destroyed first.
    std::unique_ptr<Engine::AudioEngine> engine;
    std::unique_ptr<GUI::IGUI> gui;
};
