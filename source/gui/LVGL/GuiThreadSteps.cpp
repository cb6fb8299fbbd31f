#include "gui/LVGL/GuiThreadSteps.hpp"

#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "common/Console.hpp"
#include "common/EventDispatcher.hpp"
#include "common/Logger.hpp"
#include "gui/LVGL/GuiEventDispatcher.hpp"
#include "gui/LVGL/ProcessEnd.hpp"
#include "gui/LVGL/RightButtonDevice.hpp"
#include "gui/LVGL/ScreenManager.hpp"
#include "gui/LVGL/WindowSystemConnection.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/ProjectFile.hpp"
#include "gui/LVGL/v3/utils/FontManager.hpp"
#include "ipc/SegmentNames.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"

namespace GUI {

namespace {

const char* const kFontPath = "assets/fonts/Jersey25-Regular.ttf";
const std::string kGuiRole = "gui";

// Without a display SDL falls back to its off-screen driver, whose window no
// one can see or close. That counts as no window, unless it was asked for.
bool offScreenByFallback()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    return driver != nullptr && std::strcmp(driver, "offscreen") == 0
        && (requested == nullptr || std::strstr(requested, "offscreen") == nullptr);
}

// Wakes the GUI loop from its wait when the receive channel has a message:
// one SDL event (for a wait through SDL) and one count on an event file (for
// a wait on the window system's socket) per drain, so a waiting message costs
// one turn.
struct MessageWaker {
    std::mutex mutex;
    std::condition_variable drained;
    bool wakePending = false;
    std::uint32_t eventType = 0;
    int wakeFile = -1;
};

MessageWaker& messageWaker()
{
    static MessageWaker waker;
    return waker;
}

void wakeOnMessages(IPC::SharedMemory* channel)
{
    MessageWaker& waker = messageWaker();
    for (;;) {
        if (!channel->waitForMessage(std::chrono::seconds(1))) {
            continue;
        }
        std::unique_lock<std::mutex> lock(waker.mutex);
        if (!waker.wakePending && SDL_WasInit(SDL_INIT_EVENTS) != 0) {
            waker.wakePending = true;
            SDL_Event wake{};
            wake.type = waker.eventType;
            SDL_PushEvent(&wake);
            if (waker.wakeFile >= 0) {
                const std::uint64_t one = 1;
                [[maybe_unused]] const ssize_t written = write(waker.wakeFile, &one, sizeof one);
            }
        }
        waker.drained.wait_for(lock, std::chrono::seconds(1), [&waker] {
            return !waker.wakePending;
        });
    }
}

void startWakingOnMessages(IPC::SharedMemory* channel)
{
    messageWaker().eventType = SDL_RegisterEvents(1);
    // Never closed: the waker writes to it for the life of the process.
    messageWaker().wakeFile = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Detached like the reader: the channel lives as long as the process.
    std::thread(wakeOnMessages, channel).detach();
}

void messagesDrained()
{
    MessageWaker& waker = messageWaker();
    {
        std::lock_guard<std::mutex> lock(waker.mutex);
        // The event file holds a count only while a wake is pending.
        if (!waker.wakePending) {
            return;
        }
        waker.wakePending = false;
        if (waker.wakeFile >= 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t drainedBytes = ::read(waker.wakeFile, &count, sizeof count);
        }
    }
    waker.drained.notify_one();
}

} // namespace

lv_display_t* GuiThreadSteps::openWindow()
{
    lv_init();
    Common::Console::out("[LVGL] LVGL initialized");

    lv_display_t* display = lv_sdl_window_create(kWindowWidth, kWindowHeight);
    if (display == nullptr || offScreenByFallback()) {
        LOG_ERROR("[LVGL] Cannot create the %dx%d window: %s", kWindowWidth, kWindowHeight,
                  display == nullptr ? SDL_GetError() : "no display to show it on");
        endProcess(1);
    }
    lv_sdl_window_set_resizeable(display, true);
    lv_timer_set_period(lv_display_get_refr_timer(display), kFramePeriodMs);
    endProcessOnQuitEvent();

    registerMouseDriver();
    lv_indev_t* mouse = lv_sdl_mouse_create();
    setRightButtonDevice(createRightButtonDevice(mouse));
    lv_sdl_keyboard_create();
    Common::Console::out("[LVGL] Display initialized");

    lv_sdl_window_set_title(display, "Quorvane");
    return display;
}

void GuiThreadSteps::loadFonts()
{
    V3::FontManager::init(kFontPath);
    LOG_INFO("[LVGL] FontManager initialised");
}

void GuiThreadSteps::loadProject()
{
    V3::ProjectData* projectData = V3::ProjectData::getInstance();
    if (!projectData->load(V3::kProjectFileName)) {
        projectData->setProject(V3::ProjectData::createDefaultProject());
    }
}

void GuiThreadSteps::joinChannels()
{
    try {
        // Never freed: the reader thread and the dispatcher use them for the
        // life of the process.
        const IPC::SegmentNames& names = IPC::segmentNames();
        auto* receiveChannel = new IPC::SharedMemory(names.audioToGui, kGuiRole);
        auto* sendChannel = new IPC::SharedMemory(names.guiToAudio, kGuiRole);
        eventDispatcher = new EventDispatcher(sendChannel, receiveChannel);
        receiveChannel->startReaderThread();
        startWakingOnMessages(receiveChannel);
    } catch (const std::exception& error) {
        LOG_ERROR("[LVGL] Cannot open the message channels: %s", error.what());
        endProcess(1);
    }
}

void GuiThreadSteps::drainMessages()
{
    if (eventDispatcher == nullptr) {
        return;
    }
    eventDispatcher->flushOutbox();
    messagesDrained();
    drainInbox(*eventDispatcher, [] {});
}

std::chrono::milliseconds GuiThreadSteps::runLoopTurn()
{
    drainMessages();
    if (V3::IScreen* screen = ScreenManager::getInstance()->getCurrentScreen()) {
        screen->update();
    }
    const std::chrono::milliseconds sleep = sleepAfterTimers(lv_timer_handler());
    const bool refusedTextWaits = eventDispatcher != nullptr && eventDispatcher->hasPendingMessages();
    return refusedTextWaits ? std::min(sleep, kRefusedSendRetry) : sleep;
}

std::chrono::milliseconds GuiThreadSteps::sleepAfterTimers(std::uint32_t timerHandlerResult)
{
    return std::min(std::chrono::milliseconds(timerHandlerResult), kLongestSleep);
}

bool GuiThreadSteps::waitForWork(std::chrono::milliseconds timeout)
{
    // No wait, no reading of the window system: the toolkit's pump reads it in
    // the next turn, and the turn after an event comes at once anyway.
    if (timeout.count() <= 0) {
        return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
    }
    // Asked each time: the window, and the connection with it, may be gone.
    const WindowSystemConnection connection
        = WindowSystemConnection::of(static_cast<SDL_Window*>(lv_sdl_window_get_window(lv_display_get_default())));
    const int timeoutMs = static_cast<int>(timeout.count());
    // A long sleep, which comes when nothing moves, goes through SDL: its wait
    // also reads what the client library may hold back from the socket.
    if (!connection.exists() || timeout > std::chrono::milliseconds(kFramePeriodMs)) {
        // Leaves the event in the queue: the toolkit's pump reads it in the next turn.
        return SDL_WaitEventTimeout(nullptr, timeoutMs) == 1;
    }
    // Between frames the socket is not read: the next turn's pump reads it once.
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE || connection.hasQueuedEvents()) {
        return true;
    }
    pollfd files[] = {{connection.socket(), POLLIN, 0}, {messageWaker().wakeFile, POLLIN, 0}};
    const nfds_t count = files[1].fd >= 0 ? 2 : 1;
    return poll(files, count, timeoutMs) > 0;
}

} // namespace GUI
