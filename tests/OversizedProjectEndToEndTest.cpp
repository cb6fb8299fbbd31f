// The real program started beside a project file far over its limit: it says
// so in one line, starts the default project with no more memory than a start
// without the file takes, and a SIGTERM ends it at once.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "gui/LVGL/v3/ProjectFile.hpp"
#include "support/Polling.hpp"
#include "support/ProgramSession.hpp"
#include "support/ScratchWorkingDirectory.hpp"
#include "support/SignalMask.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Size of the sparse project file, far above the project limit.
constexpr std::uintmax_t kGigabyte = 1024ULL * 1024 * 1024;
constexpr long kMostGrowthKilobytes = 16 * 1024;
// A console line the program prints once its screens work; seeing it marks a completed start.
constexpr const char* kScreensWorking = "Set track index for polyrhythmic sequencer";

struct Start {
    bool screensWorking = false;
    // Stays -1 when the peak could not be read.
    long peakKilobytes = -1;
    std::chrono::milliseconds timeToEnd{0};
    // Empty when the program did not exit within 10 s of SIGTERM.
    std::optional<int> status;
    std::string errors;
};

// Same VmHWM reading as for this process, but for another one; -1 when its status file or the line
// is missing.
long peakKilobytesOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

Start startAndTerminate(TestSupport::ProgramSession& session)
{
    Start start;
    session.startProgram();
    const pid_t pid = session.program().id();
    // The console is the last run's until the program runs.
    TestSupport::waitUntilItTakesOwnSignals(pid);
    start.screensWorking = session.waitForConsole(kScreensWorking, 60s);
    // Read while the program still runs, since its /proc entry goes once it is reaped.
    start.peakKilobytes = peakKilobytesOf(session.program().id());
    // The time to end counts from just before the signal to the exit.
    const auto sent = std::chrono::steady_clock::now();
    ::kill(session.program().id(), SIGTERM);
    start.status = session.program().waitForExit(10s);
    start.timeToEnd = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    start.errors = session.errors();
    return start;
}

} // namespace

TEST(OversizedProject, IsRefusedInOneLineWithoutMemoryAndTheProgramEndsAtOnce)
{
    const fs::path program = fs::path(QV_BINARY_DIR) / "quorvane";
    ASSERT_TRUE(fs::exists(program)) << "the program is not built";
    const TestSupport::ScratchWorkingDirectory directory{"qv-oversized-project"};
    ASSERT_FALSE(directory.path.empty());
    TestSupport::ProgramSession session(program, directory.path);
    ASSERT_NO_FATAL_FAILURE(session.startDisplay());
    session.pointAtNoSoundServer();

    // A start without the file gives the peak memory and console to compare against, in the same
    // session and display.
    const Start withoutFile = startAndTerminate(session);
    ASSERT_TRUE(withoutFile.screensWorking) << withoutFile.errors;

    const fs::path project = directory.path / GUI::V3::kProjectFileName;
    // An empty file extended to 1 GiB of zeros.
    std::ofstream(project) << "";
    fs::resize_file(project, kGigabyte);
    const Start withFile = startAndTerminate(session);
    ASSERT_TRUE(withFile.screensWorking) << withFile.errors;
    EXPECT_LT(withFile.peakKilobytes - withoutFile.peakKilobytes, kMostGrowthKilobytes);
    // The program's line: its own prefix, the bare file name, then the size and the limit.
    const std::string line
        = "Impossible d'ouvrir le fichier pour lecture: project_save.json: " + std::to_string(kGigabyte)
        + " bytes, over the limit of " + std::to_string(GUI::V3::kProjectFileLimit) + " bytes";
    EXPECT_NE(withFile.errors.find(line), std::string::npos) << withFile.errors;
    ASSERT_TRUE(withFile.status.has_value());
    EXPECT_TRUE(WIFEXITED(*withFile.status) && WEXITSTATUS(*withFile.status) == 0) << *withFile.status;
    EXPECT_LT(withFile.timeToEnd, 1000ms);
    // Refusing the file at load leaves it untouched on disk.
    EXPECT_EQ(fs::file_size(project), kGigabyte) << "the file is left as it was";
}
