// Message texts from the other side, one per line of the input, dispatched to
// the GUI's handlers with both screens built as the GUI thread builds them, on
// the headless toolkit, and the project playing. The messages come in through
// a segment of the target's own; what the screens send goes nowhere.

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/interprocess/shared_memory_object.hpp>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "common/EventDispatcher.hpp"
#include "gui/LVGL/GuiEventDispatcher.hpp"
#include "gui/LVGL/RightButtonDevice.hpp"
#include "gui/LVGL/ScreenManager.hpp"
#include "gui/LVGL/ScreenStartup.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/Screen/InstrumentScreen/InstrumentScreen.hpp"
#include "gui/LVGL/v3/Screen/SequencerScreen/SequencerScreen.hpp"
#include "ipc/IIPC.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/DiscardingChannel.hpp"
#include "support/Scratch.hpp"

namespace {

constexpr auto kPatience = std::chrono::seconds(20);
// Toolkit time let pass once every message is in, so that timers run and
// the screen is drawn with what the messages changed.
constexpr std::uint32_t kMillisecondsAtEnd = 40;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "qv-fuzz: %s\n", what);
    std::abort();
}

using TestSupport::DiscardingChannel;

// The GUI's inbox, fed through a segment of this process's own for the whole
// run (its reader thread is slow to stop, so it is made once).
class Inbox {
    std::string name;

public:
    static Inbox& get()
    {
        static Inbox inbox;
        return inbox;
    }

    // Puts the text in the channel and waits until its reader has queued it;
    // false when the channel cannot carry a text that long.
    bool put(const std::string& text)
    {
        if (text.size() >= IPC::kMessageCapacity) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!channel.send(text)) {
            if (std::chrono::steady_clock::now() > deadline) {
                fail("the GUI's channel stayed full");
            }
        }
        if (!channel.waitForMessage(kPatience)) {
            fail("the GUI's channel did not pass a message on");
        }
        return true;
    }

    IPC::SharedMemory channel;

private:
    Inbox() : name("qvFuzzGui_" + std::to_string(getpid())), channel(name, "audio") { channel.startReaderThread(); }
    ~Inbox()
    {
        channel.stopReaderThread();
        boost::interprocess::shared_memory_object::remove(name.c_str());
    }
};

// The toolkit, the dispatcher, the default project and both screens, as the
// GUI thread has them once it has started.
class GuiSession {
public:
    GuiSession() : dispatcher(&sink, &Inbox::get().channel)
    {
        lv_init();
        lv_test_use_manual_tick();
        lv_display_create(800, 480);
        lv_test_pointer_create();
        lv_indev_t* keypad = lv_test_keypad_create();
        GUI::setRightButtonDevice(lv_test_pointer_create());
        GUI::eventDispatcher = &dispatcher;
        GUI::V3::ProjectData* model = GUI::V3::ProjectData::getInstance();
        model->setProject(GUI::V3::ProjectData::createDefaultProject());
        model->getSelection().trackIndex = 0;
        model->setCurrentPattern(0);
        sequencer = std::make_unique<GUI::V3::SequencerScreen>();
        instrument = std::make_unique<GUI::V3::InstrumentScreen>();
        GUI::ScreenStartup::run(*sequencer, *instrument);
        // The user presses play: the engine's reports then move the playhead.
        lv_test_key_hit(keypad, ' ');
    }

    ~GuiSession()
    {
        instrument.reset();
        sequencer.reset();
        GUI::setRightButtonDevice(nullptr);
        GUI::eventDispatcher = nullptr;
        lv_deinit();
    }

    // One turn of the GUI loop with the text in the inbox.
    void deliver(const std::string& text)
    {
        if (!Inbox::get().put(text)) {
            return;
        }
        while (processNextMessageGuarded(dispatcher)) {
        }
        if (GUI::V3::IScreen* screen = GUI::ScreenManager::getInstance()->getCurrentScreen()) {
            screen->update();
        }
        lv_timer_handler(); // runs the calls the handlers queued
    }

    void draw() { lv_test_wait(kMillisecondsAtEnd); }

private:
    DiscardingChannel sink;
    EventDispatcher dispatcher;
    std::unique_ptr<GUI::V3::SequencerScreen> sequencer;
    std::unique_ptr<GUI::V3::InstrumentScreen> instrument;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::Scratch::get();
    GuiSession session;
    for (const std::string& text : FuzzSupport::linesOf(std::string_view(reinterpret_cast<const char*>(data), size))) {
        session.deliver(text);
    }
    session.draw();
    return 0;
}
