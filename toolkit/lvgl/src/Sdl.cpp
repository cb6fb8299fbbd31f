// The SDL driver: a window with a renderer and a streaming texture that shows the
// display's framebuffer, the event pump (a timer every 5 ms), the keyboard device
// and a default mouse device. The mouse pair is weak so that a program can bring
// its own mouse handling (for example to tell the right button apart).

#include "Internal.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <deque>

namespace Toolkit {

namespace {

constexpr uint32_t kPumpPeriodMs = 5;

lv_timer_t* pumpTimer = nullptr;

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

void recreateTexture(lv_display_t* d)
{
    if (d->texture) {
        SDL_DestroyTexture(d->texture);
    }
    d->texture = SDL_CreateTexture(d->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, d->hor, d->ver);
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
        recreateTexture(d);
        break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
        invalidateArea(d, lv_area_t{0, 0, d->hor - 1, d->ver - 1});
        break;
    default:
        break;
    }
}

void pump(lv_timer_t*)
{
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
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

} // namespace

void presentDisplay(lv_display_t* d, const lv_area_t&)
{
    if (!d->renderer || !d->texture) {
        return;
    }
    SDL_UpdateTexture(d->texture, nullptr, d->framebuffer.data(), d->hor * int(sizeof(uint32_t)));
    SDL_RenderClear(d->renderer);
    SDL_RenderCopy(d->renderer, d->texture, nullptr, nullptr);
    SDL_RenderPresent(d->renderer);
}

void destroyWindow(lv_display_t* d)
{
    // After SDL_Quit (the quit path) SDL has already freed the window and its renderer.
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        if (d->texture) {
            SDL_DestroyTexture(d->texture);
        }
        if (d->renderer) {
            SDL_DestroyRenderer(d->renderer);
        }
        if (d->window) {
            SDL_DestroyWindow(d->window);
        }
    }
    d->texture = nullptr;
    d->renderer = nullptr;
    d->window = nullptr;
    bool anyWindow = std::any_of(globals().displays.begin(), globals().displays.end(), [&](lv_display_t* o) {
        return o != d && o->window;
    });
    if (!anyWindow && pumpTimer) {
        lv_timer_delete(pumpTimer);
        pumpTimer = nullptr;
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
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer) {
        SDL_DestroyWindow(window);
        return nullptr;
    }
    lv_display_t* d = lv_display_create(hor_res, ver_res);
    d->window = window;
    d->renderer = renderer;
    recreateTexture(d);
    if (!d->texture) {
        lv_display_delete(d);
        return nullptr;
    }
    if (!globals().tickCb) {
        lv_tick_set_cb(sdlTicks);
    }
    if (!pumpTimer) {
        pumpTimer = lv_timer_create(pump, kPumpPeriodMs, nullptr);
    }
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

void* lv_sdl_window_get_renderer(lv_display_t* disp)
{
    return disp ? disp->renderer : nullptr;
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

__attribute__((weak)) lv_indev_t* lv_sdl_mouse_create(void)
{
    lv_indev_t* indev = lv_indev_create();
    lv_indev_set_type(indev, LV_INDEV_TYPE_POINTER);
    lv_indev_set_read_cb(indev, mouseRead);
    lv_indev_set_driver_data(indev, new MouseState);
    lv_indev_set_mode(indev, LV_INDEV_MODE_EVENT);
    lv_indev_add_event_cb(indev, mouseDeleted, LV_EVENT_DELETE, nullptr);
    return indev;
}

__attribute__((weak)) void lv_sdl_mouse_handler(SDL_Event* event)
{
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
