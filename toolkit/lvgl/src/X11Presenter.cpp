/*
 * Presents framebuffer areas straight to an X11 window when SDL runs on X11 and the window's
 * visual takes the framebuffer's pixels unchanged. Elsewhere of returns null and the other methods
 * do nothing. of checks the visual once, creates one graphics context and keeps SDL's display and
 * window in a Connection. present points an XImage at the caller's pixels, rebuilding it only when
 * the buffer or its size changes, then puts each area and flushes. windowSystemHasEvents looks at
 * the same connection without reading from it.
 */
#include "X11Presenter.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <poll.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace Toolkit {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// The one layout accepted: depth 24 in 32-bit pixels, with red, green and blue where the
// framebuffer keeps them.
constexpr int kDepth = 24;
constexpr int kBitsPerPixel = 32;
constexpr unsigned long kRedMask = 0xFF0000;
constexpr unsigned long kGreenMask = 0x00FF00;
constexpr unsigned long kBlueMask = 0x0000FF;

// Scans the whole list; a failed query leaves count at 0 and so gives false.
bool serverHasPixmapFormat(Display* display, int depth, int bitsPerPixel)
{
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool found = false;
    for (int i = 0; i < count; ++i) {
        found = found || (formats[i].depth == depth && formats[i].bits_per_pixel == bitsPerPixel);
    }
    if (formats != nullptr) {
        XFree(formats);
    }
    return found;
}

// Asked once, when the window is made: a round trip of its own. SDL gives its
// windows a DirectColor visual where there is one, with a colour map that
// passes each channel through: its pixels are TrueColor's.
bool takesFramebufferPixels(Display* display, Window window)
{
    XWindowAttributes attributes;
    // A failed query or a missing visual gives false, so of returns null.
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.visual == nullptr) {
        return false;
    }
    const Visual& visual = *attributes.visual;
    return attributes.depth == kDepth && (visual.c_class == TrueColor || visual.c_class == DirectColor)
        && visual.red_mask == kRedMask && visual.green_mask == kGreenMask && visual.blue_mask == kBlueMask
        && serverHasPixmapFormat(display, kDepth, kBitsPerPixel);
}

} // namespace

// The display and window belong to SDL; only gc is created here.
struct X11Presenter::Connection {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    // The framebuffer described for Xlib; its pixels stay the display's.
    XImage image{};
};

std::unique_ptr<X11Presenter> X11Presenter::of(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11
        || info.info.x11.display == nullptr) {
        return nullptr;
    }
    auto connection = std::make_unique<Connection>();
    connection->display = info.info.x11.display;
    connection->window = info.info.x11.window;
    if (!takesFramebufferPixels(connection->display, connection->window)) {
        return nullptr;
    }
    // With graphics exposures off, drawing with this GC asks the server for no GraphicsExpose or
    // NoExpose events.
    XGCValues values{};
    values.graphics_exposures = False;
    connection->gc = XCreateGC(connection->display, connection->window, GCGraphicsExposures, &values);
    if (connection->gc == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<X11Presenter>(new X11Presenter(std::move(connection)));
}

X11Presenter::~X11Presenter()
{
    // Once SDL has closed the connection, the GC went with it.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        XFreeGC(connection->display, connection->gc);
    }
}

void X11Presenter::present(const uint32_t* pixels, int32_t width, int32_t height, const std::vector<lv_area_t>& areas)
{
    XImage& image = connection->image;
    // The image is rebuilt only for a new buffer or size; otherwise the one XInitImage already set
    // up is reused.
    if (image.data != reinterpret_cast<const char*>(pixels) || image.width != width || image.height != height) {
        image = XImage{};
        image.width = width;
        image.height = height;
        image.format = ZPixmap;
        // Not written through: XPutImage only reads the pixels.
        image.data = const_cast<char*>(reinterpret_cast<const char*>(pixels));
        // The pixels are host-order 32-bit words, so the image declares the host byte order.
        image.byte_order = SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst;
        image.bitmap_unit = kBitsPerPixel;
        image.bitmap_bit_order = image.byte_order;
        image.bitmap_pad = kBitsPerPixel;
        image.depth = kDepth;
        // Rows are packed tightly: a width of 800 gives 3200 bytes a line.
        image.bytes_per_line = width * int(sizeof(uint32_t));
        image.bits_per_pixel = kBitsPerPixel;
        image.red_mask = kRedMask;
        image.green_mask = kGreenMask;
        image.blue_mask = kBlueMask;
        XInitImage(&image);
    }
    for (const lv_area_t& a : areas) {
        // Source and destination share coordinates; the inclusive area from 10,20 to 19,29 sends
        // 10 × 10 pixels.
        XPutImage(connection->display, connection->window, connection->gc, &image, a.x1, a.y1, a.x1, a.y1,
                  unsigned(a.x2 - a.x1 + 1), unsigned(a.y2 - a.y1 + 1));
    }
    // Sends the queued requests without waiting for a reply.
    XFlush(connection->display);
}

bool X11Presenter::windowSystemHasEvents() const
{
    Display* display = connection->display;
    // Events that Xlib has already read sit in its queue, where a poll on the socket cannot see
    // them.
    if (QLength(display) > 0) {
        return true;
    }
    // A zero timeout makes poll return at once; an error from poll also counts as events.
    pollfd socket{ConnectionNumber(display), POLLIN, 0};
    return poll(&socket, 1, 0) != 0;
}

#else

struct X11Presenter::Connection {};

std::unique_ptr<X11Presenter> X11Presenter::of(SDL_Window*)
{
    return nullptr;
}

X11Presenter::~X11Presenter() = default;

void X11Presenter::present(const uint32_t*, int32_t, int32_t, const std::vector<lv_area_t>&) {}

// Without X11 support, the answer is always yes.
bool X11Presenter::windowSystemHasEvents() const
{
    return true;
}

#endif

X11Presenter::X11Presenter(std::unique_ptr<Connection> connection) : connection(std::move(connection)) {}

} // namespace Toolkit
