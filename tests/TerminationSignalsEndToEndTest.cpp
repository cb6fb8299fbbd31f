// The signals that end the program from outside (SIGTERM, SIGINT, SIGHUP,
// SIGQUIT) are obeyed whatever it is doing: starting, loading a large
// project, saving, playing, paused, or just after a signal it ignores. Each
// run ends within a second of its signal with status 0 and no segment left.
// The runs go on a few sessions side by side, each with its own display.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/Polling.hpp"
#include "support/ProgramSession.hpp"
#include "support/SaveWatch.hpp"
#include "support/ScratchWorkingDirectory.hpp"
#include "support/SignalMask.hpp"
#include "support/TestSegments.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Four signals times 50 makes 200 runs; the moments cycle through seven, so each signal gets eight
// start-up runs and seven of every other moment.
constexpr int kRunsPerSignal = 50;
// Each thread has its own Worker, display and scratch directory.
constexpr int kSessions = 4;
// Measured from the signal, or for save runs from the moment the save's file is in place.
constexpr auto kMostTimeToEnd = 1000ms;
// What the console says once the window is made, and once the screens and the
// engine talk to each other.
constexpr const char* kWindowMade = "[LVGL] Display initialized";
// A file whose name starts with this is a save's file not yet in place; both saveUnderWay and
// saveWatch look for it.
constexpr const char* kTemporaryPrefix = "project_save.json.tmp-";
constexpr const char* kScreensWorking = "Set track index for polyrhythmic sequencer";

struct Signal {
    const char* name;
    int number;
};
constexpr Signal kSignals[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};

enum class Moment { StartUp, LargeLoad, Save, Playing, Paused, AfterSigpipe, AfterSigusr1 };
constexpr Moment kMoments[] = {Moment::StartUp, Moment::LargeLoad,    Moment::Save,        Moment::Playing,
                               Moment::Paused,  Moment::AfterSigpipe, Moment::AfterSigusr1};

const char* nameOf(Moment moment)
{
    switch (moment) {
    case Moment::StartUp:
        return "start-up";
    case Moment::LargeLoad:
        return "5 MB project's load";
    case Moment::Save:
        return "save";
    case Moment::Playing:
        return "playing";
    case Moment::Paused:
        return "paused";
    case Moment::AfterSigpipe:
        return "after SIGPIPE";
    case Moment::AfterSigusr1:
        return "after SIGUSR1";
    }
    return "?";
}

// One planned run and what it found; status stays empty when the program did not exit within 10 s,
// and saveWhole changes only for save runs.
struct SignalRun {
    Signal signal;
    Moment moment;
    bool reachedMoment = false;
    // The wait status from waitForExit, read with WIFEXITED and the related macros.
    std::optional<int> status;
    std::chrono::milliseconds timeToEnd{0};
    bool segmentsLeft = false;
    bool saveWhole = true;
    std::string errors;
};

// A project of about 5 MB: two tracks of eight patterns, every circle and
// subdivision holding the most notes.
std::string largeProject()
{
    // 8 patterns × 2 sequences × 4 circles × 4 subdivisions × 64 notes gives 16384 notes; dumped
    // with an indent of 4, the text passes the 5 000 000 bytes that the test asserts.
    const nlohmann::json note{{"active", true}, {"value", 60}, {"velocity", 100}, {"durationStep", 1}};
    const nlohmann::json subdivision{{"subdivision", 64},
                                     {"mute", false},
                                     {"solo", false},
                                     {"notes", nlohmann::json(64, note)}};
    const nlohmann::json circle{{"mute", false}, {"solo", false}, {"subdivisions", nlohmann::json(4, subdivision)}};
    const nlohmann::json sequence{{"noteMode", 0}, {"circles", nlohmann::json(4, circle)}};
    nlohmann::json patterns = nlohmann::json::array();
    for (int id = 0; id < 8; ++id) {
        patterns.push_back({{"id", id}, {"sequences", nlohmann::json(2, sequence)}});
    }
    return nlohmann::json{{"bpm", 120}, {"patterns", patterns}}.dump(4);
}

// Owns one scratch directory and one program session and performs runs on them one after another;
// start must come before the first perform.
class Worker {
public:
    // The project string is held by reference; it lives in the test body, which joins every thread
    // before it ends.
    Worker(const fs::path& program, const std::string& project) : project(project), session(program, directory.path) {}

    // An empty path means the scratch directory was not made, and the thread then does no runs.
    bool ready() { return !directory.path.empty(); }

    void start()
    {
        ASSERT_NO_FATAL_FAILURE(session.startDisplay());
        session.pointAtNoSoundServer();
    }

    void perform(SignalRun& run, std::mt19937& random)
    {
        const fs::path projectFile = directory.path / "project_save.json";
        std::error_code ignored;
        // A project left by the previous run is removed, so only large-load runs start with a
        // project file; a missing file is not an error.
        fs::remove(projectFile, ignored);
        if (run.moment == Moment::LargeLoad) {
            std::ofstream(projectFile) << project;
        }
        session.startProgram();
        const pid_t pid = session.program().id();
        // From its first step on, not while the system still loads it; its
        // console is then its own, not the last run's.
        TestSupport::waitUntilItTakesOwnSignals(pid);
        if (run.moment == Moment::StartUp) {
            // The signal comes a random 0 to 400 ms into start-up; the moment counts as reached if
            // the program is still running by then.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(random)));
            run.reachedMoment = session.program().running();
        } else if (run.moment == Moment::LargeLoad) {
            // The project is loaded right after the window is made.
            run.reachedMoment = session.waitForConsole(kWindowMade, 60s);
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
        } else {
            // Every other moment needs the screens working and the window present before reach
            // puts the program into its state.
            run.reachedMoment = session.waitForConsole(kScreensWorking, 60s) && session.waitForWindow().has_value()
                && reach(run.moment, pid, random);
        }
        const Clock::time_point sent = Clock::now();
        ::kill(pid, run.signal.number);
        // A save under way finishes first: the time it takes to put its file
        // in place is its own, not the end's.
        Clock::time_point from = sent;
        if (run.moment == Moment::Save) {
            TestSupport::waitUntil(
                [this] {
                    return !saveUnderWay();
                },
                10s, 1ms);
            from = Clock::now();
        }
        // Waits 10 s at most; a program still running is stopped before the next run starts the
        // program again.
        run.status = session.program().waitForExit(10s);
        // On a timeout this is about 10 s, far over the limit, so such a run also fails on time.
        run.timeToEnd = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from);
        if (!run.status) {
            session.program().stop();
        }
        // Checked after the exit: either segment still being present means the run left it behind.
        run.segmentsLeft = TestSupport::segmentFile(session.segmentNames().guiToAudio).has_value()
            || TestSupport::segmentFile(session.segmentNames().audioToGui).has_value();
        run.errors = session.errors();
        if (run.moment == Moment::Save) {
            std::ifstream saved(projectFile);
            // Parsed without throwing. A missing or cut file is discarded and counts as not whole,
            // like any file without bpm.
            const nlohmann::json document = nlohmann::json::parse(saved, nullptr, false);
            run.saveWhole = document.is_object() && document.contains("bpm");
        }
    }

private:
    // Puts the running program into the run's moment; only the save can fail to be reached.
    bool reach(Moment moment, pid_t pid, std::mt19937& random)
    {
        switch (moment) {
        case Moment::Save:
            return beginASave();
        case Moment::Playing:
            session.pressKey("space");
            // After space, the signal comes 50 to 300 ms later.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 300)(random)));
            break;
        case Moment::Paused:
            // Nothing is pressed, so the program sits with its screens up for 0 to 300 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
            break;
        case Moment::AfterSigpipe:
            ::kill(pid, SIGPIPE);
            break;
        case Moment::AfterSigusr1:
            ::kill(pid, SIGUSR1);
            break;
        case Moment::StartUp:
        case Moment::LargeLoad:
            break;
        }
        return true;
    }

    // Any file in the directory with the temporary prefix means a save has not yet put its file in
    // place.
    bool saveUnderWay() const
    {
        for (const fs::directory_entry& entry : fs::directory_iterator(directory.path)) {
            if (entry.path().filename().string().starts_with(kTemporaryPrefix)) {
                return true;
            }
        }
        return false;
    }

    // Forgets earlier temporary files, then presses s and waits up to 2 s for a new one. It keeps
    // trying for 30 s or until the program stops; true means a save is under way.
    bool beginASave()
    {
        saveWatch.forgetEarlier();
        const Clock::time_point deadline = Clock::now() + 30s;
        while (Clock::now() < deadline && session.program().running()) {
            session.pressKey("s");
            if (saveWatch.waitForFile(2s)) {
                return true;
            }
        }
        return false;
    }

    const std::string& project;
    // Declared before session and saveWatch, which are built from its path; members are built in
    // declaration order.
    TestSupport::ScratchWorkingDirectory directory{"qv-signals-test"};
    TestSupport::ProgramSession session;
    TestSupport::SaveWatch saveWatch{directory.path, kTemporaryPrefix};
};

// Runs are grouped by signal in kSignals order, and each run takes its moment from its index
// within its signal.
std::vector<SignalRun> plannedRuns()
{
    std::vector<SignalRun> runs;
    for (const Signal& signal : kSignals) {
        for (int index = 0; index < kRunsPerSignal; ++index) {
            // In field order: not reached, no status, zero time, no segments, save whole, no
            // errors.
            runs.push_back(
                SignalRun{signal, kMoments[index % std::size(kMoments)], false, std::nullopt, {}, false, true, {}});
        }
    }
    return runs;
}

std::string describe(const SignalRun& run)
{
    std::ostringstream text;
    text << run.signal.name << " at " << nameOf(run.moment) << ": ";
    if (!run.status) {
        text << "still running 10 s after the signal";
    } else if (WIFSIGNALED(*run.status)) {
        text << "killed by signal " << WTERMSIG(*run.status);
    } else {
        text << "status " << WEXITSTATUS(*run.status);
    }
    text << " after " << run.timeToEnd.count() << " ms" << (run.segmentsLeft ? ", segments left" : "")
         << (run.saveWhole ? "" : ", the save under way not whole") << "\n"
         << run.errors.substr(0, 2000);
    return text.str();
}

} // namespace

TEST(TerminationSignals, EndTheProgramWithinASecondWithStatusZeroWhateverItIsDoing)
{
    // QV_SIGNALS_TEST_PROGRAM, if set, names the program to run in place of the built one.
    const char* chosen = std::getenv("QV_SIGNALS_TEST_PROGRAM");
    const fs::path program = chosen != nullptr ? fs::path(chosen) : fs::path(QV_BINARY_DIR) / "quorvane";
    ASSERT_TRUE(fs::exists(program)) << "the program is not built";
    const std::string project = largeProject();
    ASSERT_GT(project.size(), 5'000'000U);

    std::vector<SignalRun> runs = plannedRuns();
    // `next` is the first run no thread has taken; it is read and advanced only under `taking`, so
    // each run is performed once and each thread writes only its own element of runs.
    std::mutex taking;
    std::size_t next = 0;
    std::vector<std::thread> sessions;
    for (int each = 0; each < kSessions; ++each) {
        sessions.emplace_back([&, each] {
            Worker worker(program, project);
            if (!worker.ready()) {
                ADD_FAILURE() << "no working directory";
                return;
            }
            worker.start();
            // Seeds 1000 to 1003 make each thread's random waits repeat from one test run to the
            // next, though which runs a thread takes depends on timing.
            std::mt19937 random(static_cast<unsigned>(1000 + each));
            for (;;) {
                std::size_t mine = 0;
                {
                    const std::lock_guard<std::mutex> lock(taking);
                    if (next == runs.size()) {
                        return;
                    }
                    mine = next++;
                }
                worker.perform(runs[mine], random);
            }
        });
    }
    for (std::thread& session : sessions) {
        session.join();
    }

    std::chrono::milliseconds worst{0};
    int failed = 0;
    for (const SignalRun& run : runs) {
        worst = std::max(worst, run.timeToEnd);
        // A run ends whole only if it exited with status 0 within the limit, left no segment and,
        // for a save, left a whole file.
        const bool whole = run.status && WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 0
            && run.timeToEnd < kMostTimeToEnd && !run.segmentsLeft && run.saveWhole;
        // Every failure is counted, but only the first five are described.
        if (!whole && ++failed <= 5) {
            ADD_FAILURE() << describe(run);
        }
        // A start-up run has nothing to reach; its flag only records whether the program was still
        // running.
        EXPECT_TRUE(run.reachedMoment || run.moment == Moment::StartUp) << describe(run);
    }
    EXPECT_EQ(failed, 0) << "runs that did not end whole, of " << runs.size();
    std::cout << runs.size() << " runs, " << failed << " not ended whole, worst time to end " << worst.count()
              << " ms\n";
}
