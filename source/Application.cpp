#include "Application.hpp"

Application::Application(std::unique_ptr<GUI::IGUI> guiHost)
    : engine(std::make_unique<Engine::AudioEngine>())
    , gui(std::move(guiHost))
{
}

void Application::run()
{
    // A failed init is reported by the engine; the program runs on without sound.
    engine->init();
    gui->start();
    engine->start();
}

void Application::stop()
{
    gui->stop();
    engine->stop();
}
