#include "gui/LVGL/ProcessEnd.hpp"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "ipc/SharedMemory/OwnedSegments.hpp"

namespace GUI {

namespace {

int endOnQuit(void*, SDL_Event* event)
{
    if (event != nullptr && event->type == SDL_QUIT) {
        endProcess(0);
    }
    return 1;
}

} // namespace

void endProcess(int status)
{
    IPC::OwnedSegments::removeAll();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

void endProcessOnQuitEvent()
{
    // The watch sees the event as it is queued, before the toolkit's event
    // pump would quit through std::exit.
    SDL_DelEventWatch(endOnQuit, nullptr);
    SDL_AddEventWatch(endOnQuit, nullptr);
}

} // namespace GUI
