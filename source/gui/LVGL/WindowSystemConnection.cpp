/*
 * Takes the X11 display and its socket from SDL's window-manager info, but only when SDL is built
 * with the X11 driver and the window runs on it. Otherwise the connection stays empty.
 */
#include "gui/LVGL/WindowSystemConnection.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

namespace GUI {

WindowSystemConnection WindowSystemConnection::of(SDL_Window* window)
{
    WindowSystemConnection connection;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo requires the version field to be filled in before the call.
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11
        && info.info.x11.display != nullptr) {
        connection.display = info.info.x11.display;
        connection.fd = ConnectionNumber(info.info.x11.display);
    }
#else
    (void)window;
#endif
    return connection;
}

bool WindowSystemConnection::hasQueuedEvents() const
{
#if defined(SDL_VIDEO_DRIVER_X11)
    // QLength counts events Xlib has already read into its queue, which a wait on the socket would
    // miss.
    return display != nullptr && QLength(static_cast<Display*>(display)) > 0;
#else
    return false;
#endif
}

} // namespace GUI
