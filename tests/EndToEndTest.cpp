// The real program, started from the repository root as `make run` starts it,
// under an X display and a PulseAudio server with a null sink that the test
// starts and stops itself (by pid), then closed as a window manager closes a
// window.

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/Polling.hpp"
#include "support/ProgramSession.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using TestSupport::ProgramSession;
using TestSupport::waitUntil;

namespace {

const char* const kStartupLines[] = {
    "[Main] Démarrage du thread GUI...\n",
    "[LVGL] Thread GUI démarré\n",
    "[LVGL] LVGL initialized\n",
    "[LVGL] Display initialized\n",
};

class EndToEnd : public ::testing::Test {
protected:
    EndToEnd() : session(fs::path(QV_BINARY_DIR) / "quorvane", QV_SOURCE_DIR) {}

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(fs::path(QV_BINARY_DIR) / "quorvane")) << "the program is not built";
    }

    std::optional<unsigned long> startAndWaitForWindow()
    {
        session.startProgram();
        const std::optional<unsigned long> window = session.waitForWindow();
        EXPECT_TRUE(window) << "no window titled Quorvane on " << session.displayName() << "\n"
                            << session.consoleAndErrors();
        return window;
    }

    // The window appears while the GUI thread is still setting up: the lines
    // may follow a moment later.
    void expectStartupLines()
    {
        session.waitForConsole(kStartupLines[3], 10s);
        const std::string out = session.console();
        for (const char* line : kStartupLines) {
            EXPECT_NE(out.find(line), std::string::npos) << "missing " << line << "in:\n" << out;
        }
    }

    void expectScreenshotOfTheWindow(const std::string& name)
    {
        const TestSupport::Screenshot shot = session.screenshot(name);
        ASSERT_TRUE(shot.valid()) << shot.getProblem();
        EXPECT_EQ(shot.getWidth(), 800);
        EXPECT_EQ(shot.getHeight(), 480);
    }

    void closeWindowAndExpectExitZero()
    {
        ASSERT_TRUE(session.requestWindowClose());
        const auto closed = std::chrono::steady_clock::now();
        const std::optional<int> status = session.program().waitForExit(2s);
        RecordProperty("exit_after_close_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - closed)
                                                  .count()));
        ASSERT_TRUE(status.has_value()) << "still running 2 s after the window was closed";
        EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status << "\n" << session.errors();
        EXPECT_EQ(WEXITSTATUS(*status), 0) << session.errors();
    }

    ProgramSession session;
};

// The segment names are fixed: a process that recreates them while the program
// runs (another test run beside this one) cuts the program off from them.
std::string segmentsReplacedNote(pid_t program)
{
    const std::string maps = TestSupport::readWholeFile("/proc/" + std::to_string(program) + "/maps");
    return maps.find("QuorvaneSharedMemory_GUIToAudio (deleted)") != std::string::npos
               ? "\nThe segments were replaced by another process while the program ran."
               : "";
}

void expectPrivateSegment(const char* name)
{
    struct stat info {};
    ASSERT_EQ(stat((std::string("/dev/shm/") + name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600U) << name;
}

TEST_F(EndToEnd, StartsWithSoundConnectsBothHalvesAndClosesWithStatusZero)
{
    ASSERT_NO_FATAL_FAILURE(session.startDisplay());
    ASSERT_NO_FATAL_FAILURE(session.startSoundServer());
    ASSERT_TRUE(startAndWaitForWindow());

    expectPrivateSegment(IPC::kQuorvaneSharedMemoryGUIToAudio);
    expectPrivateSegment(IPC::kQuorvaneSharedMemoryAudioToGUI);
    expectStartupLines();

    // A text on each channel that is not a message: the side that drains that
    // channel says so on the console, which shows that both ends are joined.
    IPC::SharedMemory toEngine(IPC::kQuorvaneSharedMemoryGUIToAudio, "gui");
    IPC::SharedMemory toGui(IPC::kQuorvaneSharedMemoryAudioToGUI, "gui");
    const bool heard = waitUntil(
        [&] {
            toEngine.send("not a message, for the engine");
            toGui.send("not a message, for the GUI");
            const std::string err = session.errors();
            return err.find("Received invalid IPC message: not a message, for the engine") != std::string::npos
                   && err.find("Received invalid IPC message: not a message, for the GUI") != std::string::npos;
        },
        20s, 50ms);
    EXPECT_TRUE(heard) << session.errors() << segmentsReplacedNote(session.program().id());

    expectScreenshotOfTheWindow("with-sound");
    closeWindowAndExpectExitZero();
    expectStartupLines();
}

TEST_F(EndToEnd, StartsAndClosesCleanlyWithoutASoundServer)
{
    ASSERT_NO_FATAL_FAILURE(session.startDisplay());
    session.pointAtNoSoundServer();
    ASSERT_TRUE(startAndWaitForWindow());
    expectStartupLines();
    expectScreenshotOfTheWindow("without-sound");
    closeWindowAndExpectExitZero();
}

TEST_F(EndToEnd, WithoutADisplayTheProgramEndsWithAnErrorLine)
{
    // A display that no server holds. SDL then falls back to a window that no
    // one can see, which must not keep the program running.
    std::string display;
    for (int number = 4000; display.empty(); ++number) {
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number))
            && !fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
            display = ":" + std::to_string(number);
        }
    }
    session.useDisplay(display);
    session.pointAtNoSoundServer();
    session.startProgram();
    const std::optional<int> status = session.program().waitForExit(60s);
    ASSERT_TRUE(status.has_value()) << "still running without a display\n" << session.consoleAndErrors();
    EXPECT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(session.errors().find("Cannot create the 800x480 window"), std::string::npos) << session.errors();
}

} // namespace
