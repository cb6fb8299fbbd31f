/*
 * Tests GuiThreadSteps' start-up steps: opening the SDL window with its input devices, joining the
 * engine's two message channels, loading the project, and the error exits when a step fails. The
 * death tests run each body in a child process, so the environment changes and removed segments
 * there never reach the other tests. EngineSide creates the engine's end of both channels before
 * the GUI joins them, and repeatUntil polls a step until a condition holds or ten seconds pass,
 * with messages checked in each direction.
 */
#include "gui/LVGL/GuiThreadSteps.hpp"

#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <boost/interprocess/shared_memory_object.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "gui/LVGL/GuiEventDispatcher.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "ipc/SegmentNames.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/TestSegments.hpp"

using namespace std::chrono_literals;
using GUI::GuiThreadSteps;

namespace {

// The "threadsafe" death-test style starts a fresh child for each death test, as gtest advises
// when the process may run threads.
class GuiThreadDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// An unknown SDL video driver makes window creation fail; the child must exit 1 with the error
// line, and exiting 0 after openWindow fails the test if it returns.
TEST_F(GuiThreadDeathTest, WithoutAWindowTheProcessEndsWithAnErrorLine)
{
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "no-such-video-driver", 1);
            GuiThreadSteps::openWindow();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "ERROR.*Cannot create the 800x480 window");
}

// Both segments under this process's names are removed, so joinChannels finds no channel to open.
TEST_F(GuiThreadDeathTest, WithoutTheEngineChannelsTheProcessEndsWithAnErrorLine)
{
    EXPECT_EXIT(
        {
            // The names of this test process, which no engine of it created.
            boost::interprocess::shared_memory_object::remove(IPC::segmentNames().audioToGui.c_str());
            boost::interprocess::shared_memory_object::remove(IPC::segmentNames().guiToAudio.c_str());
            GuiThreadSteps::joinChannels();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "ERROR.*Cannot open the message channels");
}

// The child's other exit codes tell the failures apart: 2 when no window opens, 3 when the loop
// never ends, 4 when the process ends through exit() and runs the registered handler. Passing
// needs status 0, the buffered stderr text written, and the handler not run.
TEST_F(GuiThreadDeathTest, ClosingTheWindowEndsTheProcessWithStatusZeroAndFlushedOutput)
{
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            lv_display_t* display = GuiThreadSteps::openWindow();
            if (display == nullptr) {
                std::_Exit(2);
            }
            // Ending through exit() would run this, and static destructors with it.
            std::atexit([] {
                std::_Exit(4);
            });
            // Buffered, not yet written: only the flush on the way out writes it.
            std::setvbuf(stderr, nullptr, _IOFBF, 4096);
            std::fputs("last words before closing", stderr);
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            // As the program's loop runs: the first turn's event pump meets the quit.
            for (int turn = 0; turn < 100; ++turn) {
                // runLoopTurn returns the sleep it asks for and waitForWork waits for it, as the
                // program's loop does.
                GuiThreadSteps::waitForWork(GuiThreadSteps::runLoopTurn());
            }
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "last words before closing");
}

// The dummy driver opens the window without a screen. The step prints two exact console lines,
// titles the window, and leaves two pointer devices and one keypad among LVGL's input devices.
TEST(GuiThread, OpensTheWindowWithItsDevicesTitledQuorvane)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    testing::internal::CaptureStdout();
    lv_display_t* display = GuiThreadSteps::openWindow();
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(console, "[LVGL] LVGL initialized\n[LVGL] Display initialized\n");
    auto* window = static_cast<SDL_Window*>(lv_sdl_window_get_window(display));
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Quorvane");
    int pointers = 0;
    int keypads = 0;
    for (lv_indev_t* device = lv_indev_get_next(nullptr); device != nullptr; device = lv_indev_get_next(device)) {
        pointers += lv_indev_get_type(device) == LV_INDEV_TYPE_POINTER;
        keypads += lv_indev_get_type(device) == LV_INDEV_TYPE_KEYPAD;
    }
    EXPECT_EQ(pointers, 2);
    EXPECT_EQ(keypads, 1);
    lv_deinit();
}

// The engine's end of both channels, under this test process's names, made
// before the GUI joins them.
struct EngineSide {
    // The segments member is declared first, so the segments exist before either channel opens
    // them. Only the receiving channel needs a reader thread.
    EngineSide()
        : receiveChannel(IPC::segmentNames().guiToAudio, "audio")
        , sendChannel(IPC::segmentNames().audioToGui, "audio")
        , dispatcher(&sendChannel, &receiveChannel)
    {
        receiveChannel.startReaderThread();
    }

    ~EngineSide() { receiveChannel.stopReaderThread(); }

    TestSupport::EngineSegments segments;
    IPC::SharedMemory receiveChannel;
    IPC::SharedMemory sendChannel;
    EventDispatcher dispatcher;
};

// done is checked before each step and once more at the end, and that last result is returned so
// the caller can assert on it; in the tests below done also drains, so it has side effects.
template <typename Step, typename Done> bool repeatUntil(Step step, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        step();
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

TEST(GuiThread, JoinsTheEngineChannelsInBothDirections)
{
    EngineSide engine;
    GuiThreadSteps::joinChannels();
    ASSERT_NE(GUI::eventDispatcher, nullptr);

    std::string heardByGui;
    GUI::eventDispatcher->subscribe("transport_state", [&](const nlohmann::json& data) {
        heardByGui = data.dump();
    });
    std::string heardByEngine;
    engine.dispatcher.subscribe("set_bpm", [&](const nlohmann::json& data) {
        heardByEngine = data.dump();
    });

    // The send is repeated each step because the slot may still be full; the GUI drains in the
    // condition until its handler has heard the bpm.
    ASSERT_TRUE(repeatUntil(
        [&] {
            engine.dispatcher.send({{"type", "transport_state"}, {"data", {{"bpm", 90}}}});
        },
        [&] {
            GuiThreadSteps::drainMessages();
            return !heardByGui.empty();
        }));
    EXPECT_EQ(heardByGui, R"({"bpm":90})");

    // The reverse direction: the engine side handles one message per check with
    // processNextMessageGuarded.
    ASSERT_TRUE(repeatUntil(
        [&] {
            GUI::eventDispatcher->send({{"type", "set_bpm"}, {"data", {{"bpm", 120}}}});
        },
        [&] {
            processNextMessageGuarded(engine.dispatcher);
            return !heardByEngine.empty();
        }));
    EXPECT_EQ(heardByEngine, R"({"bpm":120})");
}

// The working directory is moved to a fresh empty folder so loadProject finds no project file
// there, then restored and the folder removed before the check, so a failed check cannot leave it
// changed.
TEST(GuiThread, WithoutAProjectFileTheDefaultProjectIsInForce)
{
    const std::filesystem::path home = std::filesystem::current_path();
    const std::filesystem::path empty
        = std::filesystem::temp_directory_path() / ("qv-no-project-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    std::filesystem::current_path(empty);
    GuiThreadSteps::loadProject();
    std::filesystem::current_path(home);
    std::filesystem::remove_all(empty);
    EXPECT_EQ(GUI::V3::ProjectData::getInstance()->getProject(), GUI::V3::ProjectData::createDefaultProject());
}

} // namespace
