// Start-up and shut-down, the tick, timers, queued calls and small value helpers.

#include "Internal.hpp"

#include <algorithm>
#include <deque>
#include <utility>

namespace Toolkit {

namespace {

// A call queued by lv_async_call, matched by both fields when cancelled.
struct AsyncCall {
    lv_async_cb_t cb;
    void* user_data;
};

std::deque<AsyncCall>& asyncQueue()
{
    static std::deque<AsyncCall> queue;
    return queue;
}

// The calls of the pass now running, which a call may still cancel.
std::deque<AsyncCall>& asyncCallsDue()
{
    static std::deque<AsyncCall> due;
    return due;
}

// Set during an lv_timer_handler pass. It blocks re-entry, and it makes deletions only mark timers
// dead so that the timer list is not changed while the pass walks it.
bool timerHandlerRunning = false;

// Frees every timer marked dead and removes it from the list. It is called only when no handler
// pass is iterating.
void purgeDeadTimers()
{
    auto& timers = globals().timers;
    std::erase_if(timers, [](lv_timer_t* t) {
        if (!t->dead) {
            return false;
        }
        delete t;
        return true;
    });
}

} // namespace

Globals& globals()
{
    static Globals g;
    return g;
}

void ensureCore()
{
    globals().initialized = true;
}

// Deletes every timer, dead or not, without marking.
void releaseTimersBeforeExit()
{
    for (lv_timer_t* t : globals().timers) {
        delete t;
    }
    globals().timers.clear();
}

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

void lv_init(void)
{
    if (globals().initialized) {
        return;
    }
    ensureCore();
}

// Displays go first, which deletes their screens and refresh timers. The remaining timers are then
// marked dead and freed, unless a handler pass is running; in that case that pass frees them when
// it ends.
void lv_deinit(void)
{
    Globals& g = globals();
    while (!g.displays.empty()) {
        lv_display_delete(g.displays.back());
    }
    while (!g.indevs.empty()) {
        lv_indev_delete(g.indevs.back());
    }
    while (!g.groups.empty()) {
        lv_group_delete(g.groups.back());
    }
    freeGraveyard();
    for (lv_timer_t* t : g.timers) {
        t->dead = true;
    }
    if (!timerHandlerRunning) {
        purgeDeadTimers();
    }
    asyncQueue().clear();
    asyncCallsDue().clear();
    closeFonts();
    g.initialized = false;
    g.mouseCreate = nullptr;
    g.mouseHandler = nullptr;
    g.tickCb = nullptr;
    g.tick = 0;
    g.defaultDisplay = nullptr;
    g.activeIndev = nullptr;
    g.defaultGroup = nullptr;
}

bool lv_is_initialized(void)
{
    return globals().initialized;
}

void lv_tick_inc(uint32_t tick_period)
{
    globals().tick += tick_period;
}

uint32_t lv_tick_get(void)
{
    const Globals& g = globals();
    return g.tickCb ? g.tickCb() : g.tick;
}

// Unsigned subtraction survives wrap-around: from 0xFFFFFFF0 to 0x10, the elapsed time is 0x20,
// which is 32.
uint32_t lv_tick_elaps(uint32_t prev_tick)
{
    return lv_tick_get() - prev_tick;
}

// When returning to the counter, the counter takes the clock's last value so that time does not
// jump back.
void lv_tick_set_cb(lv_tick_get_cb_t cb)
{
    Globals& g = globals();
    if (g.tickCb && !cb) {
        g.tick = g.tickCb(); // the counter goes on from the clock's time
    }
    g.tickCb = cb;
}

lv_timer_t* lv_timer_create(lv_timer_cb_t cb, uint32_t period, void* user_data)
{
    auto* t = new lv_timer_t;
    t->cb = cb;
    t->period = period;
    t->user_data = user_data;
    // lastRun is set to now, so the first run comes one full period after creation.
    t->lastRun = lv_tick_get();
    globals().timers.push_back(t);
    return t;
}

void lv_timer_delete(lv_timer_t* timer)
{
    if (!timer) {
        return;
    }
    timer->dead = true;
    if (!timerHandlerRunning) {
        purgeDeadTimers();
    }
}

void lv_timer_set_period(lv_timer_t* timer, uint32_t period)
{
    if (timer) {
        timer->period = period;
    }
}

// A negative count repeats forever. Setting 0 stops the timer from running, but it is not freed;
// only a run that brings the count to 0 marks it dead.
void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t repeat_count)
{
    if (timer) {
        timer->repeatCount = repeat_count;
    }
}

void lv_timer_pause(lv_timer_t* timer)
{
    if (timer) {
        timer->paused = true;
    }
}

void lv_timer_resume(lv_timer_t* timer)
{
    if (timer) {
        timer->paused = false;
    }
}

void lv_timer_ready(lv_timer_t* timer)
{
    if (timer) {
        // Placing lastRun period + 1 ticks in the past makes the elapsed time exceed the period,
        // so the next pass runs the timer.
        timer->lastRun = lv_tick_get() - timer->period - 1;
    }
}

void lv_timer_reset(lv_timer_t* timer)
{
    if (timer) {
        timer->lastRun = lv_tick_get();
    }
}

void* lv_timer_get_user_data(lv_timer_t* timer)
{
    return timer ? timer->user_data : nullptr;
}

uint32_t lv_timer_handler(void)
{
    if (timerHandlerRunning) {
        // A nested call runs nothing and asks to be called again after 1 ms.
        return 1;
    }
    timerHandlerRunning = true;

    if (globals().eventPump) {
        globals().eventPump();
    }

    // Calls queued before this pass began run now; calls queued while they run wait for the next pass.
    std::deque<AsyncCall>& due = asyncCallsDue();
    // The swap empties the queue, so calls made during this loop land in the fresh queue.
    // lv_async_call_cancel can still remove entries from due before they run.
    due.swap(asyncQueue());
    while (!due.empty()) {
        const AsyncCall call = due.front();
        due.pop_front();
        call.cb(call.user_data);
    }

    auto& timers = globals().timers;
    // The loop uses indexes because callbacks may push new timers, which can move the vector. A
    // new timer has lastRun set to now, so it runs in this pass only if its period is 0.
    for (size_t i = 0; i < timers.size(); ++i) {
        lv_timer_t* t = timers[i];
        if (t->dead || t->paused || t->repeatCount == 0) {
            continue;
        }
        if (lv_tick_elaps(t->lastRun) < t->period) {
            continue;
        }
        // lastRun is set before the callback, so a callback's lv_timer_ready or lv_timer_reset
        // takes effect.
        t->lastRun = lv_tick_get();
        if (t->repeatCount > 0) {
            --t->repeatCount;
        }
        if (t->cb) {
            t->cb(t);
        }
        // The count is checked after the callback, so a callback that raises it keeps the timer
        // alive.
        if (t->repeatCount == 0) {
            t->dead = true;
        }
    }
    purgeDeadTimers();
    freeGraveyard();

    uint32_t next = LV_NO_TIMER_READY;
    if (!asyncQueue().empty()) {
        // Calls queued during this pass are waiting, so the next pass is due at once.
        next = 0;
    }
    for (lv_timer_t* t : timers) {
        if (t->paused || t->repeatCount == 0) {
            continue;
        }
        uint32_t elapsed = lv_tick_elaps(t->lastRun);
        // A timer that is already overdue gives 0. With period 33 and 20 ms elapsed, it gives 13.
        uint32_t remaining = elapsed >= t->period ? 0 : t->period - elapsed;
        next = std::min(next, remaining);
    }
    timerHandlerRunning = false;
    return next;
}

lv_result_t lv_async_call(lv_async_cb_t async_xcb, void* user_data)
{
    if (!async_xcb) {
        return LV_RESULT_INVALID;
    }
    asyncQueue().push_back({async_xcb, user_data});
    return LV_RESULT_OK;
}

lv_result_t lv_async_call_cancel(lv_async_cb_t async_xcb, void* user_data)
{
    // Every matching call goes, also one due in the pass now running.
    auto matches = [&](const AsyncCall& c) {
        return c.cb == async_xcb && c.user_data == user_data;
    };
    // The erases run on both deques, so both the waiting queue and the current pass are searched.
    const size_t removed = std::erase_if(asyncQueue(), matches) + std::erase_if(asyncCallsDue(), matches);
    return removed > 0 ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_color_t lv_color_hex(uint32_t rgb)
{
    // 0x123456 gives red 0x12, green 0x34 and blue 0x56.
    return lv_color_t{static_cast<uint8_t>(rgb & 0xFF), static_cast<uint8_t>((rgb >> 8) & 0xFF),
                      static_cast<uint8_t>((rgb >> 16) & 0xFF)};
}

lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b)
{
    return lv_color_t{b, g, r};
}

lv_color_t lv_color_white(void)
{
    return lv_color_make(255, 255, 255);
}

lv_color_t lv_color_black(void)
{
    return lv_color_make(0, 0, 0);
}

uint32_t lv_color_to_u32(lv_color_t color)
{
    return 0xFF000000u | (uint32_t(color.red) << 16) | (uint32_t(color.green) << 8) | color.blue;
}

bool lv_color_eq(lv_color_t a, lv_color_t b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

int32_t lv_pct(int32_t x)
{
    return LV_PCT(x);
}

// Non-percentage values come back unchanged. The product is taken in 64 bits, so a large base does
// not overflow. LV_PCT(-10) with a base of 300 gives -30.
int32_t lv_pct_to_px(int32_t v, int32_t base)
{
    if (!LV_COORD_IS_PCT(v)) {
        return v;
    }
    int32_t p = v & ~LV_PCT_FLAG;
    if (p > 1000) {
        p = 1000 - p;
    }
    return static_cast<int32_t>((int64_t(base) * p) / 100);
}

} // extern "C"
