// The program's tests never touch the segments of a Quorvane that plays on
// the same machine. A stand-in for such a Quorvane holds segments of the
// fixed names and keeps writing to them and reading from them while the
// application and end-to-end tests run; afterwards, those tests have passed
// and the stand-in got exactly what it wrote, from segments still its own.
//
// This is the one test that uses the fixed names, and only segments it made
// itself: when a segment of either name exists already (Quorvane, or a
// client of its channels, is running), it skips and leaves it alone.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/permissions.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <gtest/gtest.h>

#include "ipc/SegmentNames.hpp"
#include "ipc/SharedMemory/MessageSlot.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/ChildProcess.hpp"
#include "support/Polling.hpp"
#include "support/Repeating.hpp"
#include "support/TestSegments.hpp"

namespace bip = boost::interprocess;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One segment of a fixed name, made here, never over an existing one, and
// removed only while it is still the one made here.
class StandInSegment {
public:
    // Nothing is made when a segment of that name exists.
    explicit StandInSegment(const std::string& name) : name(name)
    {
        try {
            object = bip::shared_memory_object(bip::create_only, name.c_str(), bip::read_write, bip::permissions(0600));
        } catch (const bip::interprocess_exception&) {
            return;
        }
        made = TestSupport::segmentFile(name);
        object.truncate(sizeof(IPC::MessageSlot));
        region = bip::mapped_region(object, bip::read_write);
        std::memset(region.get_address(), 0, region.get_size());
        // As a real end makes it: a process-shared lock, which both of this
        // process's mappings of it wake each other through.
        IPC::initialiseSlot(*new (region.get_address()) IPC::MessageSlot());
    }
    ~StandInSegment()
    {
        if (made && stillOurs()) {
            bip::shared_memory_object::remove(name.c_str());
        }
    }
    StandInSegment(const StandInSegment&) = delete;
    StandInSegment& operator=(const StandInSegment&) = delete;

    bool madeHere() const { return made.has_value(); }
    bool stillOurs() const { return made && TestSupport::segmentFile(name) == made; }

    const std::string name;

private:
    std::optional<ino_t> made;
    bip::shared_memory_object object;
    bip::mapped_region region;
};

bool descendsFrom(pid_t process, pid_t ancestor)
{
    while (process > 1) {
        if (process == ancestor) {
            return true;
        }
        const std::string stat = TestSupport::readWholeFile("/proc/" + std::to_string(process) + "/stat");
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) {
            return false;
        }
        std::istringstream fields(stat.substr(nameEnd + 2));
        std::string state;
        fields >> state >> process;
    }
    return false;
}

// The processes that have the segment file of that name mapped, each as
// "pid (command)", and whether any of them was started by this test.
struct Mappers {
    std::string shown;
    bool startedHere = false;
};

Mappers mappersOf(const std::string& name)
{
    Mappers mappers;
    const std::string file = "/dev/shm/" + name;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::istringstream maps(TestSupport::readWholeFile(entry.path() / "maps"));
        bool mapped = false;
        for (std::string line; std::getline(maps, line) && !mapped;) {
            mapped = line.ends_with(file);
        }
        if (mapped) {
            const pid_t process = std::stoi(id);
            const std::string command = TestSupport::readWholeFile(entry.path() / "comm");
            mappers.shown += " " + id + " (" + command.substr(0, command.find('\n')) + ")";
            mappers.startedHere = mappers.startedHere || descendsFrom(process, getpid());
        }
    }
    return mappers;
}

// Looks, while the tests run, for a segment that is no longer the stand-in's
// and notes who holds the one that took its name.
class ReplacementWatch {
public:
    explicit ReplacementWatch(std::vector<const StandInSegment*> segments) : segments(std::move(segments)) {}

    void finish()
    {
        watcher.finish();
        look();
    }

    // After finish: nothing replaced, or by whom.
    bool replaced() const { return !found.empty(); }
    bool replacedFromHere() const { return fromHere; }
    const std::string& report() const { return found; }

private:
    void look()
    {
        for (const StandInSegment* segment : segments) {
            if (!segment->stillOurs() && found.find(segment->name) == std::string::npos) {
                const Mappers mappers = mappersOf(segment->name);
                found += segment->name + " replaced; held by:" + (mappers.shown.empty() ? " no one" : mappers.shown)
                    + "\n";
                fromHere = fromHere || mappers.startedHere;
            }
        }
    }

    std::vector<const StandInSegment*> segments;
    std::string found;
    bool fromHere = false;
    // Last: it looks only while everything above exists.
    TestSupport::Repeating watcher{[this] {
                                       look();
                                   },
                                   20ms};
};

// A client on one stand-in segment, at both of its ends: a writer thread
// that keeps sending numbered texts, and a reader that takes them.
class StandInClient {
public:
    explicit StandInClient(const std::string& segment) : sender(segment, "gui"), receiver(segment, "gui")
    {
        receiver.startReaderThread();
    }

    void finishWriting() { writer.finish(); }

    std::size_t sentCount()
    {
        const std::lock_guard lock(mutex);
        return sent.size();
    }

    // Once the writer has finished: takes what arrived until everything sent
    // did (or nothing more comes), and tells whether it came unchanged.
    bool receivedExactlyWhatWasSent(std::string& problem)
    {
        TestSupport::waitUntil([&] {
            takeWhatArrived();
            return received.size() >= sent.size();
        });
        receiver.stopReaderThread();
        if (received == sent) {
            return true;
        }
        problem = "sent " + std::to_string(sent.size()) + " texts, received " + std::to_string(received.size());
        for (std::size_t index = 0; index < received.size(); ++index) {
            if (index >= sent.size() || received[index] != sent[index]) {
                problem += "; first difference at " + std::to_string(index) + ": \"" + received[index] + "\"";
                break;
            }
        }
        return false;
    }

private:
    // The reader's inbox is bounded, so what arrives is taken as the texts
    // are written, however long the runs beside this client take.
    void writeNextAndTakeWhatArrived()
    {
        const std::string text = "stand-in " + std::to_string(written++);
        if (sender.send(text)) {
            const std::lock_guard lock(mutex);
            sent.push_back(text);
        }
        takeWhatArrived();
    }

    void takeWhatArrived()
    {
        const std::lock_guard lock(mutex);
        while (auto text = receiver.popMessage()) {
            received.push_back(*text);
        }
    }

    IPC::SharedMemory sender;
    IPC::SharedMemory receiver;
    int written = 0;
    std::mutex mutex;
    std::vector<std::string> sent;
    std::vector<std::string> received;
    // Last: it writes only while everything above exists.
    TestSupport::Repeating writer{[this] {
                                      writeNextAndTakeWhatArrived();
                                  },
                                  20ms};
};

// A test program of this build, run with the given filter in the environment
// of this test (its display and sound server), without this process's
// segment names: the program's own main gives it names of its own.
struct TestRun {
    const char* program;
    const char* filter;
};

struct TemporaryFolder {
    ~TemporaryFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    const fs::path path;
};

TestSupport::Environment environmentForTests()
{
    TestSupport::Environment environment;
    const std::string ownNames = std::string(IPC::kSegmentPrefixVariable) + "=";
    for (const std::string& entry : TestSupport::inheritedEnvironment()) {
        if (!entry.starts_with(ownNames)) {
            environment.push_back(entry);
        }
    }
    return environment;
}

TEST(FixedSegmentNames, AStandInClientOfThemIsUntouchedByTheApplicationAndEndToEndTests)
{
    const fs::path tests = fs::path(QV_BINARY_DIR) / "tests";
    const TestRun runs[] = {
        {"ApplicationTest", "*"},
        {"EndToEndTest", "EndToEnd.*:PlayedFromItsWindow.ARightClickOnAStepSwitchesItOff"},
    };
    for (const TestRun& run : runs) {
        ASSERT_TRUE(fs::exists(tests / run.program)) << run.program << " is not built";
    }

    const StandInSegment toAudio(IPC::kQuorvaneSharedMemoryGUIToAudio);
    const StandInSegment toGui(IPC::kQuorvaneSharedMemoryAudioToGUI);
    if (!toAudio.madeHere() || !toGui.madeHere()) {
        GTEST_SKIP() << "a segment named " << (toAudio.madeHere() ? toGui.name : toAudio.name)
                     << " exists: a Quorvane, or a client of its channels, runs on this machine; this test "
                        "leaves it alone";
    }
    ReplacementWatch watch({&toAudio, &toGui});
    StandInClient towardsAudio(toAudio.name);
    StandInClient towardsGui(toGui.name);

    char pattern[] = "/tmp/qv-stand-in.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const TemporaryFolder folder{pattern};
    for (const TestRun& run : runs) {
        TestSupport::ChildProcess child;
        const fs::path output = folder.path / (std::string(run.program) + ".out");
        child.start({(tests / run.program).string(), std::string("--gtest_filter=") + run.filter},
                    environmentForTests(), QV_SOURCE_DIR, output, output);
        // Far longer than the tests themselves take on a loaded machine.
        const std::optional<int> status = child.waitForExit(15min);
        ASSERT_TRUE(status.has_value()) << run.program << " still runs\n" << TestSupport::readWholeFile(output);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.program << " failed beside the stand-in\n"
                                                                     << TestSupport::readWholeFile(output);
    }
    EXPECT_GT(towardsAudio.sentCount(), 0U);
    EXPECT_GT(towardsGui.sentCount(), 0U);
    towardsAudio.finishWriting();
    towardsGui.finishWriting();
    for (StandInClient* client : {&towardsAudio, &towardsGui}) {
        std::string problem;
        EXPECT_TRUE(client->receivedExactlyWhatWasSent(problem)) << problem;
    }
    watch.finish();
    // A Quorvane started meanwhile (or a test run that still uses the fixed
    // names) takes them over: that is no fault of the tests run here, and
    // that segment is left to it.
    if (watch.replaced() && !watch.replacedFromHere()) {
        GTEST_SKIP() << "a process outside this test took the fixed names while it ran:\n" << watch.report();
    }
    EXPECT_FALSE(watch.replaced()) << watch.report();
}

} // namespace
