#pragma once

struct SDL_Window;

namespace GUI {

// The connection to the X server behind an SDL window, for a loop that waits
// on the connection's socket beside files of its own instead of asking SDL,
// whose wait reads the connection again before and after it sleeps. Other
// window systems give no connection: the loop then waits through SDL.
class WindowSystemConnection {
public:
    // The window's connection; none (-1) without an X11 window.
    static WindowSystemConnection of(SDL_Window* window);

    bool exists() const { return fd >= 0; }
    int socket() const { return fd; }
    // Events read from the socket already and queued in the client library,
    // which a wait on the socket would not see.
    bool hasQueuedEvents() const;

private:
    int fd = -1;
    void* display = nullptr;
};

} // namespace GUI
