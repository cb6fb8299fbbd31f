// A test whose start of the real program fails leaves none of the processes
// it started running: the X server, the sound server, the recorder and the
// program. The test runs in a child of this process, which is made the
// adopter of its orphans, so anything left over is seen here and ended.

#include "support/ProgramSession.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/interprocess/shared_memory_object.hpp>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/ChildProcess.hpp"
#include "support/MonitorRecorder.hpp"
#include "support/Polling.hpp"
#include "support/ScratchWorkingDirectory.hpp"

namespace fs = std::filesystem;

namespace {

// How the failing test comes to its end.
enum class Ending { FailedAssertion, Exception, Killed };

// Names a case in the test output and in the test's generated name.
struct EndingCase {
    const char* name;
    Ending ending;
};

void PrintTo(const EndingCase& each, std::ostream* out)
{
    *out << each.name;
}

// What the child tells: "pid N" for each process started, "segment NAME" and
// "folder PATH" for what a crash leaves behind, "failure TEXT" for an
// unexpected failure.
class Report {
public:
    explicit Report(int fd) : fd(fd) {}
    void line(const std::string& text) const
    {
        const std::string whole = text + "\n";
        // One write per line; a failed write is ignored, as the child has nowhere else to report.
        ssize_t written = write(fd, whole.data(), whole.size());
        (void)written;
    }

private:
    int fd;
};

// The folder and segment names are sent before anything starts, so the parent can remove them even
// if the child dies partway; each pid is sent right after its process starts, and "started" only
// once the window is up.
void startEverything(TestSupport::ProgramSession& session, std::unique_ptr<TestSupport::MonitorRecorder>& recorder,
                     const Report& report)
{
    report.line("folder " + session.temporaryFolder().string());
    report.line("segment " + session.segmentNames().guiToAudio);
    report.line("segment " + session.segmentNames().audioToGui);
    // A fatal failure returns from here, so later pids and "started" are never sent.
    ASSERT_NO_FATAL_FAILURE(session.startDisplay());
    report.line("pid " + std::to_string(session.displayServer().id()));
    ASSERT_NO_FATAL_FAILURE(session.startSoundServer());
    report.line("pid " + std::to_string(session.soundServerProcess().id()));
    // The recorder goes out through the reference so it lives as long as the session in the
    // caller.
    recorder = session.startRecording();
    report.line("pid " + std::to_string(recorder->process().id()));
    ASSERT_NO_FATAL_FAILURE(session.startProgram());
    report.line("pid " + std::to_string(session.program().id()));
    ASSERT_TRUE(session.waitForWindow()) << session.consoleAndErrors();
    report.line("started");
}

void startAndFail(Ending ending, const Report& report)
{
    const TestSupport::ScratchWorkingDirectory directory{"qv-session-test"};
    report.line("folder " + directory.path.string());
    TestSupport::ProgramSession session(fs::path(QV_BINARY_DIR) / "quorvane", directory.path);
    std::unique_ptr<TestSupport::MonitorRecorder> recorder;
    // If the start failed, the chosen ending is never reached and report.started stays false.
    ASSERT_NO_FATAL_FAILURE(startEverything(session, recorder, report));
    switch (ending) {
    case Ending::FailedAssertion:
        // FAIL returns from this function and the exception unwinds it, so both run the
        // destructors of recorder, session and directory; SIGKILL runs none, and the started
        // processes become orphans.
        FAIL() << "the start fails here on purpose";
    case Ending::Exception:
        throw std::runtime_error("the start fails here on purpose");
    case Ending::Killed:
        raise(SIGKILL);
    }
}

// The body of the forked child: never returns into the test framework.
[[noreturn]] void runChild(Ending ending, int reportFd)
{
    const Report report(reportFd);
    testing::TestPartResultArray failures;
    {
        // Catches every assertion failure in the child, from any thread, so none reaches the real
        // result; they are kept and passed on through the pipe instead.
        const testing::ScopedFakeTestPartResultReporter quiet(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
        try {
            startAndFail(ending, report);
        } catch (const std::runtime_error&) {
        }
    }
    // Only failures other than the one on purpose are passed on, split by line, because the parent
    // reads the report one line at a time.
    for (int index = 0; index < failures.size(); ++index) {
        const std::string text = failures.GetTestPartResult(index).message();
        if (text.find("on purpose") == std::string::npos) {
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) {
                report.line("failure " + line);
            }
        }
    }
    // _exit leaves out atexit handlers, static destructors and the test framework's shutdown in
    // this forked copy, so only the parent reports results.
    _exit(0);
}

struct ChildReport {
    std::vector<pid_t> processes;
    std::vector<std::string> segments;
    std::vector<fs::path> folders;
    std::string failures;
    bool started = false;
};

ChildReport readReport(int fd)
{
    std::string text;
    char buffer[4096];
    // Reads until end of file, which comes once every write end is closed; EINTR retries and any
    // other error stops reading.
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    ChildReport report;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // "pid 4242" gives word "pid" and rest "4242"; "started" has no space, so word is the
        // whole line and rest is empty.
        const std::string word = line.substr(0, line.find(' '));
        const std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
        if (word == "pid") {
            report.processes.push_back(std::stoi(rest));
        } else if (word == "segment") {
            report.segments.push_back(rest);
        } else if (word == "folder") {
            report.folders.emplace_back(rest);
        } else if (word == "failure") {
            report.failures += rest + "\n";
        } else if (word == "started") {
            report.started = true;
        }
    }
    return report;
}

// Reaps every orphan handed to this process; true once none is left.
bool noProcessLeft()
{
    while (true) {
        int status = 0;
        // Thanks to the subreaper setting, waitpid(-1) also reaps adopted orphans; each one reaped
        // loops again.
        const pid_t reaped = waitpid(-1, &status, WNOHANG);
        if (reaped < 0) {
            // ECHILD means this process has no children left; any other error counts as not done.
            return errno == ECHILD;
        }
        if (reaped == 0) {
            // Some child is still running.
            return false;
        }
    }
}

std::string describeLeft(const std::vector<pid_t>& processes)
{
    std::string left;
    for (const pid_t process : processes) {
        // comm is the process name plus a newline; entries that read empty are skipped and the
        // name is cut at the newline.
        const std::string name = TestSupport::readWholeFile("/proc/" + std::to_string(process) + "/comm");
        if (!name.empty()) {
            left += " " + std::to_string(process) + " " + name.substr(0, name.find('\n'));
        }
    }
    return left;
}

// What a crashed child could not remove, and what it left running when
// this test fails.
void cleanUpAfter(const ChildReport& report)
{
    for (const pid_t process : report.processes) {
        // The negative pid kills the process group led by that process, reaching its own children;
        // the plain pid covers a process that leads no group.
        kill(-process, SIGKILL);
        kill(process, SIGKILL);
    }
    TestSupport::waitUntil(noProcessLeft);
    for (const std::string& segment : report.segments) {
        // Removes the shared memory segments by name, for a child killed before it could remove
        // them.
        boost::interprocess::shared_memory_object::remove(segment.c_str());
    }
    // The error_code form keeps a missing folder from throwing.
    std::error_code ignored;
    for (const fs::path& folder : report.folders) {
        fs::remove_all(folder, ignored);
    }
}

class AFailedStart : public ::testing::TestWithParam<EndingCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(fs::path(QV_BINARY_DIR) / "quorvane")) << "the program is not built";
        // Makes this process adopt orphaned descendants, so whatever the child leaves running
        // becomes a child here and is seen by waitpid.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }
    void TearDown() override { prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST_P(AFailedStart, LeavesNoneOfItsProcessesRunning)
{
    int channel[2];
    // O_CLOEXEC keeps the write end out of programs the child starts with exec; otherwise they
    // would hold it open and the read would not end while they run.
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        // runChild never returns, so the child never reaches the parent's code below.
        runChild(GetParam().ending, channel[1]);
    }
    // The parent's own write end must close, or the read would never see end of file.
    close(channel[1]);
    const ChildReport report = readReport(channel[0]);
    close(channel[0]);
    int status = 0;
    // The child is reaped first, so noProcessLeft sees only its orphans.
    waitpid(child, &status, 0);

    EXPECT_TRUE(report.started) << "the child did not start everything:\n" << report.failures;
    EXPECT_EQ(report.processes.size(), 4U) << "the X server, the sound server, the recorder and the program";
    // waitUntil retries, so processes still ending when the check starts have time to exit.
    EXPECT_TRUE(TestSupport::waitUntil(noProcessLeft)) << "still running:" << describeLeft(report.processes);
    // Runs even when a check failed, so leftovers from one case do not reach the next.
    cleanUpAfter(report);
}

INSTANTIATE_TEST_SUITE_P(Endings, AFailedStart,
                         ::testing::Values(EndingCase{"AFailedAssertion", Ending::FailedAssertion},
                                           EndingCase{"AnException", Ending::Exception},
                                           EndingCase{"ACrash", Ending::Killed}),
                         [](const ::testing::TestParamInfo<EndingCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
