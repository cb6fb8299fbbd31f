// Shows areas of a display's framebuffer in its X11 window with XPutImage: the
// pixels go into the request stream and one flush sends the frame, with no
// reply to wait for. SDL's own window surface waits for the X server at the
// end of every update (XSync), a round trip and a sleep per frame.
#pragma once

#include "lvgl.h"

#include <cstdint>
#include <memory>
#include <vector>

struct SDL_Window;

namespace Toolkit {

class X11Presenter {
public:
    // A presenter for the window when it is an X11 window that takes the
    // framebuffer's pixels as they are (TrueColor or DirectColor, depth 24, 32 bits a pixel
    // with red, green and blue in 0x00FF0000, 0x0000FF00 and 0x000000FF);
    // none otherwise, and SDL's window surface shows the frames.
    static std::unique_ptr<X11Presenter> of(SDL_Window* window);

    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    // Sends these areas of a framebuffer of width × height pixels, each inside
    // it, to the same place in the window.
    void present(const uint32_t* pixels, int32_t width, int32_t height, const std::vector<lv_area_t>& areas);

    // Whether the window's connection has something for SDL to read: bytes
    // waiting on its socket or events the client library has read and queued.
    // Looks without reading: one poll.
    bool windowSystemHasEvents() const;

private:
    struct Connection;
    explicit X11Presenter(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection;
};

} // namespace Toolkit
