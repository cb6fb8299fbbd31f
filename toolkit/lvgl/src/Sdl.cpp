// The SDL driver: a window that shows the display's framebuffer (only the
// areas drawn are sent: straight to an X11 window, elsewhere through the
// window's own SDL surface, never through a GPU renderer), the event pump (run
// at the start of every timer handler pass, so a program may sleep until SDL
// has an event; it has SDL read the window system at most once a pass, and on
// an X11 window only when the connection has something or a bounded time has
// passed), the keyboard device
// and a default mouse device, which a program may replace with a mouse pair of
// its own (lv_sdl_mouse_set_driver).

#include "Internal.hpp"
#include "X11Presenter.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>

namespace Toolkit {

namespace {

struct KeyboardState {
    std::deque<uint32_t> keys;
    bool releasePending = false;
    uint32_t lastKey = 0;
};

uint32_t sdlTicks()
{
    return SDL_GetTicks();
}

lv_display_t* displayOfWindow(uint32_t windowId)
{
    for (lv_display_t* d : globals().displays) {
        if (d->window && SDL_GetWindowID(d->window) == windowId) {
            return d;
        }
    }
    return nullptr;
}

// Copies one area of the framebuffer into the window's surface, scaled by the zoom.
void copyToSurface(lv_display_t* d, SDL_Surface* frame, SDL_Surface* window, const lv_area_t& a, SDL_Rect& sent)
{
    SDL_Rect from{a.x1, a.y1, areaWidth(a), areaHeight(a)};
    if (d->zoom == 1.0f) {
        sent = from;
        SDL_BlitSurface(frame, &from, window, &sent);
        return;
    }
    sent = SDL_Rect{int(a.x1 * d->zoom), int(a.y1 * d->zoom), int((a.x2 + 1) * d->zoom) - int(a.x1 * d->zoom),
                    int((a.y2 + 1) * d->zoom) - int(a.y1 * d->zoom)};
    SDL_BlitScaled(frame, &from, window, &sent);
}

void keyboardRead(lv_indev_t* indev, lv_indev_data_t* data)
{
    auto* kb = static_cast<KeyboardState*>(indev->driver_data);
    if (!kb) {
        return;
    }
    // Each key is a press followed by a release; buffered keys keep the device reading.
    if (kb->releasePending) {
        kb->releasePending = false;
        data->key = kb->lastKey;
        data->state = LV_INDEV_STATE_RELEASED;
    } else if (!kb->keys.empty()) {
        kb->lastKey = kb->keys.front();
        kb->keys.pop_front();
        kb->releasePending = true;
        data->key = kb->lastKey;
        data->state = LV_INDEV_STATE_PRESSED;
    } else {
        data->key = kb->lastKey;
        data->state = LV_INDEV_STATE_RELEASED;
    }
    data->continue_reading = kb->releasePending || !kb->keys.empty();
}

void keyboardDeleted(lv_event_t* e)
{
    auto* indev = static_cast<lv_indev_t*>(lv_event_get_target(e));
    delete static_cast<KeyboardState*>(indev->driver_data);
    indev->driver_data = nullptr;
    indev->read_cb = nullptr;
}

uint32_t keyOf(SDL_Keycode sym)
{
    switch (sym) {
    case SDLK_UP:
        return LV_KEY_UP;
    case SDLK_DOWN:
        return LV_KEY_DOWN;
    case SDLK_LEFT:
        return LV_KEY_LEFT;
    case SDLK_RIGHT:
        return LV_KEY_RIGHT;
    case SDLK_ESCAPE:
        return LV_KEY_ESC;
    case SDLK_DELETE:
        return LV_KEY_DEL;
    case SDLK_BACKSPACE:
        return LV_KEY_BACKSPACE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return LV_KEY_ENTER;
    case SDLK_TAB:
        return LV_KEY_NEXT;
    case SDLK_HOME:
        return LV_KEY_HOME;
    case SDLK_END:
        return LV_KEY_END;
    default:
        return 0;
    }
}

uint32_t firstCodepoint(const char* s)
{
    auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) {
        return c;
    }
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    uint32_t cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra && s[i]; ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    }
    return cp;
}

void keyboardHandle(const SDL_Event& ev)
{
    uint32_t key = 0;
    if (ev.type == SDL_KEYDOWN) {
        key = keyOf(ev.key.keysym.sym);
    } else if (ev.type == SDL_TEXTINPUT && ev.text.text[0]) {
        key = firstCodepoint(ev.text.text);
    }
    if (!key) {
        return;
    }
    for (lv_indev_t* i : globals().indevs) {
        if (i->read_cb != keyboardRead || !i->driver_data) {
            continue;
        }
        static_cast<KeyboardState*>(i->driver_data)->keys.push_back(key);
        lv_indev_read(i);
    }
}

void windowHandle(const SDL_Event& ev)
{
    if (ev.type != SDL_WINDOWEVENT) {
        return;
    }
    lv_display_t* d = displayOfWindow(ev.window.windowID);
    if (!d) {
        return;
    }
    switch (ev.window.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        auto w = int32_t(ev.window.data1 / d->zoom);
        auto h = int32_t(ev.window.data2 / d->zoom);
        lv_display_set_resolution(d, w, h);
        break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
        invalidateArea(d, lv_area_t{0, 0, d->hor - 1, d->ver - 1});
        break;
    default:
        break;
    }
}

// SDL is asked to read the window system at least this often, whether or not
// its connection shows anything: SDL turns a SIGTERM into its quit event, and
// an input method may hand over text, only when asked.
constexpr std::chrono::milliseconds kLongestWithoutSdlPump{100};

// SDL reads the window system when an X window's connection has something to
// read, every pass for a window of another system, and at least every
// kLongestWithoutSdlPump. The connection is looked at without reading it: one
// poll, far less than SDL's reading.
bool sdlShouldPump()
{
    if (!globals().sdlPumped || std::chrono::steady_clock::now() - globals().lastSdlPump >= kLongestWithoutSdlPump) {
        return true;
    }
    // Without its video subsystem SDL has closed the windows' connection.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return true;
    }
    for (lv_display_t* d : globals().displays) {
        if (d->window && (!d->presenter || d->presenter->windowSystemHasEvents())) {
            return true;
        }
    }
    return false;
}

// The window system is asked for its events at most once a pass; what that
// brought is then taken from SDL's queue without asking again. Events pushed
// into SDL's queue by other threads are taken every pass.
void pump()
{
    if (sdlShouldPump()) {
        SDL_PumpEvents();
        globals().lastSdlPump = std::chrono::steady_clock::now();
        globals().sdlPumped = true;
    }
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        if (ev.type == SDL_QUIT) {
            // De-initialising first lets the window and renderer go while SDL still runs.
            lv_deinit();
            SDL_Quit();
            releaseTimersBeforeExit();
            std::exit(0);
        }
        lv_sdl_mouse_handler(&ev);
        keyboardHandle(ev);
        windowHandle(ev);
    }
}

// ---- default mouse

struct MouseState {
    int16_t x = 0;
    int16_t y = 0;
    bool down = false;
};

void mouseRead(lv_indev_t* indev, lv_indev_data_t* data)
{
    auto* m = static_cast<MouseState*>(indev->driver_data);
    if (!m) {
        return;
    }
    data->point = lv_point_t{m->x, m->y};
    data->state = m->down ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
}

void mouseDeleted(lv_event_t* e)
{
    auto* indev = static_cast<lv_indev_t*>(lv_event_get_target(e));
    delete static_cast<MouseState*>(indev->driver_data);
    indev->driver_data = nullptr;
    indev->read_cb = nullptr;
}

void freeFrameSurface(lv_display_t* d)
{
    // A surface over memory of our own: SDL frees it with or without its video subsystem.
    SDL_FreeSurface(d->frame);
    d->frame = nullptr;
}

// The framebuffer wrapped for blitting, kept while the framebuffer stays where it is.
SDL_Surface* frameSurface(lv_display_t* d)
{
    SDL_Surface* frame = d->frame;
    if (frame && frame->pixels == d->framebuffer.data() && frame->w == d->hor && frame->h == d->ver) {
        return frame;
    }
    freeFrameSurface(d);
    frame = SDL_CreateRGBSurfaceWithFormatFrom(d->framebuffer.data(), d->hor, d->ver, 32,
                                               d->hor * int(sizeof(uint32_t)), SDL_PIXELFORMAT_ARGB8888);
    if (frame) {
        SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
    }
    d->frame = frame;
    return frame;
}

} // namespace

void presentDisplay(lv_display_t* d, const std::vector<lv_area_t>& areas)
{
    if (!d->window) {
        return;
    }
    if (d->presenter && d->zoom == 1.0f) {
        // After SDL_Quit the window and its connection are gone.
        if (SDL_WasInit(SDL_INIT_VIDEO)) {
            d->presenter->present(d->framebuffer.data(), d->hor, d->ver, areas);
        }
        return;
    }
    // Asked again each time: SDL makes a new surface after the window was resized.
    SDL_Surface* window = SDL_GetWindowSurface(d->window);
    if (!window) {
        return;
    }
    SDL_Surface* frame = frameSurface(d);
    if (!frame) {
        return;
    }
    // Kept from frame to frame: a frame sends its areas without an allocation.
    static std::vector<SDL_Rect> sent;
    sent.resize(areas.size());
    for (size_t i = 0; i < areas.size(); ++i) {
        copyToSurface(d, frame, window, areas[i], sent[i]);
    }
    SDL_UpdateWindowSurfaceRects(d->window, sent.data(), int(sent.size()));
}

void destroyWindow(lv_display_t* d)
{
    freeFrameSurface(d);
    delete d->presenter;
    d->presenter = nullptr;
    // After SDL_Quit (the quit path) SDL has already freed the window and its surface.
    if (SDL_WasInit(SDL_INIT_VIDEO) && d->window) {
        SDL_DestroyWindow(d->window);
    }
    d->window = nullptr;
    bool anyWindow = std::any_of(globals().displays.begin(), globals().displays.end(), [&](lv_display_t* o) {
        return o != d && o->window;
    });
    if (!anyWindow) {
        globals().eventPump = nullptr;
    }
}

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

lv_display_t* lv_sdl_window_create(int32_t hor_res, int32_t ver_res)
{
    if (hor_res <= 0 || ver_res <= 0) {
        return nullptr;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return nullptr;
    }
    SDL_Window* window = SDL_CreateWindow("Quorvane", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, hor_res,
                                          ver_res, SDL_WINDOW_SHOWN);
    if (!window) {
        return nullptr;
    }
    lv_display_t* d = lv_display_create(hor_res, ver_res);
    d->window = window;
    d->presenter = X11Presenter::of(window).release();
    // Where SDL shows the frames: the window's own surface, not one emulated
    // through a GPU renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!d->presenter && !SDL_GetWindowSurface(window)) {
        lv_display_delete(d);
        return nullptr;
    }
    if (!globals().tickCb) {
        lv_tick_set_cb(sdlTicks);
    }
    globals().eventPump = pump;
    // The new window's first events are read in the next pass.
    globals().sdlPumped = false;
    return d;
}

void lv_sdl_window_set_resizeable(lv_display_t* disp, bool value)
{
    if (disp && disp->window) {
        SDL_SetWindowResizable(disp->window, value ? SDL_TRUE : SDL_FALSE);
    }
}

void lv_sdl_window_set_title(lv_display_t* disp, const char* title)
{
    if (disp && disp->window && title) {
        SDL_SetWindowTitle(disp->window, title);
    }
}

void lv_sdl_window_set_zoom(lv_display_t* disp, float zoom)
{
    if (!disp || zoom <= 0) {
        return;
    }
    disp->zoom = zoom;
    if (disp->window) {
        SDL_SetWindowSize(disp->window, int(disp->hor * zoom), int(disp->ver * zoom));
    }
}

float lv_sdl_window_get_zoom(lv_display_t* disp)
{
    return disp ? disp->zoom : 1.0f;
}

lv_display_t* lv_sdl_get_disp_from_win_id(uint32_t win_id)
{
    return displayOfWindow(win_id);
}

// The window is drawn through its own surface: there is no renderer.
void* lv_sdl_window_get_renderer(lv_display_t*)
{
    return nullptr;
}

void* lv_sdl_window_get_window(lv_display_t* disp)
{
    return disp ? disp->window : nullptr;
}

void lv_sdl_quit(void)
{
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

lv_indev_t* lv_sdl_keyboard_create(void)
{
    lv_indev_t* indev = lv_indev_create();
    lv_indev_set_type(indev, LV_INDEV_TYPE_KEYPAD);
    lv_indev_set_read_cb(indev, keyboardRead);
    lv_indev_set_driver_data(indev, new KeyboardState);
    lv_indev_set_mode(indev, LV_INDEV_MODE_EVENT);
    lv_indev_add_event_cb(indev, keyboardDeleted, LV_EVENT_DELETE, nullptr);
    return indev;
}

void lv_sdl_mouse_set_driver(lv_sdl_mouse_create_cb_t create_cb, lv_sdl_mouse_handler_cb_t handler_cb)
{
    globals().mouseCreate = create_cb;
    globals().mouseHandler = handler_cb;
}

lv_indev_t* lv_sdl_mouse_create(void)
{
    if (globals().mouseCreate) {
        return globals().mouseCreate();
    }
    lv_indev_t* indev = lv_indev_create();
    lv_indev_set_type(indev, LV_INDEV_TYPE_POINTER);
    lv_indev_set_read_cb(indev, mouseRead);
    lv_indev_set_driver_data(indev, new MouseState);
    lv_indev_set_mode(indev, LV_INDEV_MODE_EVENT);
    lv_indev_add_event_cb(indev, mouseDeleted, LV_EVENT_DELETE, nullptr);
    return indev;
}

void lv_sdl_mouse_handler(SDL_Event* event)
{
    if (globals().mouseHandler) {
        globals().mouseHandler(event);
        return;
    }
    if (!event) {
        return;
    }
    uint32_t windowId;
    switch (event->type) {
    case SDL_MOUSEMOTION:
        windowId = event->motion.windowID;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        windowId = event->button.windowID;
        break;
    case SDL_WINDOWEVENT:
        windowId = event->window.windowID;
        break;
    default:
        return;
    }
    lv_display_t* d = displayOfWindow(windowId);
    if (!d) {
        return;
    }
    for (lv_indev_t* i : globals().indevs) {
        if (i->read_cb != mouseRead || i->display != d || !i->driver_data) {
            continue;
        }
        auto* m = static_cast<MouseState*>(i->driver_data);
        if (event->type == SDL_MOUSEMOTION) {
            m->x = int16_t(event->motion.x / d->zoom);
            m->y = int16_t(event->motion.y / d->zoom);
        } else if (event->type == SDL_MOUSEBUTTONDOWN && event->button.button == SDL_BUTTON_LEFT) {
            m->down = true;
            m->x = int16_t(event->button.x / d->zoom);
            m->y = int16_t(event->button.y / d->zoom);
        } else if (event->type == SDL_MOUSEBUTTONUP && event->button.button == SDL_BUTTON_LEFT) {
            m->down = false;
        } else if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_LEAVE) {
            m->down = false;
        }
        lv_indev_read(i);
        break;
    }
}

} // extern "C"
