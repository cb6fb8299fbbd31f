/*
 * Loads libX11 at run time and opens a connection to the named display only when both XOpenDisplay
 * and XGetImage resolve. It then copies rectangles of one window into 0xRRGGBB words. On any
 * failure the constructor leaves connection null, and grab and the destructor both test that. A
 * grabber that could not connect therefore returns empty vectors and releases only the library
 * handle. The destructor closes the connection before unloading the library, because XCloseDisplay
 * is looked up in that library.
 */
#include "support/WindowGrabber.hpp"

#include <dlfcn.h>

// Last: Xlib defines macros (Bool, Status, None) that other headers must not see.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace TestSupport {

namespace {

using OpenDisplay = Display* (*)(const char*);
using CloseDisplay = int (*)(Display*);
using GetImage = XImage* (*)(Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int);

} // namespace

WindowGrabber::WindowGrabber(const std::string& display, unsigned long grabbed)
    : xlib(dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL))
    , window(grabbed)
{
    if (xlib == nullptr) {
        return;
    }
    auto open = reinterpret_cast<OpenDisplay>(dlsym(xlib, "XOpenDisplay"));
    getImage = dlsym(xlib, "XGetImage");
    if (open != nullptr && getImage != nullptr) {
        connection = open(display.c_str());
    }
}

WindowGrabber::~WindowGrabber()
{
    if (connection != nullptr) {
        if (auto close = reinterpret_cast<CloseDisplay>(dlsym(xlib, "XCloseDisplay"))) {
            close(static_cast<Display*>(connection));
        }
    }
    if (xlib != nullptr) {
        dlclose(xlib);
    }
}

std::vector<std::uint32_t> WindowGrabber::grab(const Area& area)
{
    std::vector<std::uint32_t> pixels;
    // A zero or negative width or height gives an empty result without asking the server.
    if (connection == nullptr || area.width <= 0 || area.height <= 0) {
        return pixels;
    }
    const auto asked = std::chrono::steady_clock::now();
    XImage* image = reinterpret_cast<GetImage>(getImage)(static_cast<Display*>(connection), window, area.x, area.y,
                                                         static_cast<unsigned int>(area.width),
                                                         static_cast<unsigned int>(area.height), AllPlanes, ZPixmap);
    // The midpoint of the request's round trip is taken as the moment the server read the pixels;
    // a call that took 2 ms after asked is stamped asked + 1 ms.
    grabTime = asked + (std::chrono::steady_clock::now() - asked) / 2;
    if (image == nullptr) {
        return pixels;
    }
    pixels.reserve(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height));
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            // Only the low 24 bits of each pixel value are kept, so any bits above the three
            // colour bytes are dropped.
            pixels.push_back(static_cast<std::uint32_t>(image->f.get_pixel(image, x, y) & 0xFFFFFF));
        }
    }
    // The image is freed through its own destroy function once every pixel has been copied out.
    image->f.destroy_image(image);
    return pixels;
}

} // namespace TestSupport
