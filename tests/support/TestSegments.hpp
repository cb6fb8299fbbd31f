#pragma once

// Shared-memory segments made by tests, removed again when the test ends so
// that a run leaves /dev/shm as it found it. No test uses the program's fixed
// segment names: the tests' main gives each test process names of its own
// (IPC::segmentNames), and each program a ProgramSession starts gets others.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include <boost/interprocess/shared_memory_object.hpp>

#include "ipc/SegmentNames.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"

namespace TestSupport {

// The file behind a segment name, told apart by its inode; none once removed.
inline std::optional<ino_t> segmentFile(const std::string& name)
{
    struct stat info {};
    if (stat(("/dev/shm/" + name).c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info.st_ino;
}

// What the segment names of a test run begin with: the test runner names its
// run in QV_TEST_SEGMENT_TAG, so that it can remove what tests it had to stop
// could not.
inline std::string testSegmentTag()
{
    const char* tag = std::getenv("QV_TEST_SEGMENT_TAG");
    return tag != nullptr && *tag != '\0' ? tag : "qvtest";
}

// A segment name used by no other test process and no other caller in this one.
inline std::string uniqueSegmentName(const std::string& prefix)
{
    static std::atomic<int> count{0};
    return testSegmentTag() + "_" + prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(count++);
}

// A prefix for kSegmentPrefixVariable that no other process uses, now or
// after this one: the random part outlives a reuse of the process id.
inline std::string uniqueSegmentPrefix(const std::string& role)
{
    std::random_device random;
    return testSegmentTag() + "_" + role + "_" + std::to_string(getpid()) + "_" + std::to_string(random());
}

// Gives this test process segment names of its own, before anything reads
// them. A death test's child, started again from the same program, keeps
// the names of the test that started it.
inline void usePrivateSegmentNames(int argc, char** argv)
{
    const std::string deathTestChild = "--gtest_internal_run_death_test";
    for (int arg = 1; arg < argc; ++arg) {
        if (std::string(argv[arg]).starts_with(deathTestChild) && std::getenv(IPC::kSegmentPrefixVariable)) {
            return;
        }
    }
    setenv(IPC::kSegmentPrefixVariable, uniqueSegmentPrefix("test").c_str(), 1);
}

// A segment name of the test's own. The segment, whoever creates it, is
// removed when this goes; declared before the channel that creates it, it
// outlives that channel.
class PrivateSegment {
public:
    explicit PrivateSegment(const std::string& prefix) : name(uniqueSegmentName(prefix)) {}
    ~PrivateSegment() { boost::interprocess::shared_memory_object::remove(name.c_str()); }

    PrivateSegment(const PrivateSegment&) = delete;
    PrivateSegment& operator=(const PrivateSegment&) = delete;

    const std::string name;
};

// The engine's two segments, made by an engine, a bridge or the program under
// test: removed when this goes. Declare it before whatever creates them. By
// default the names of this test process.
class EngineSegments {
public:
    explicit EngineSegments(IPC::SegmentNames names = IPC::segmentNames()) : names(std::move(names)) {}
    ~EngineSegments()
    {
        boost::interprocess::shared_memory_object::remove(names.guiToAudio.c_str());
        boost::interprocess::shared_memory_object::remove(names.audioToGui.c_str());
    }

    EngineSegments(const EngineSegments&) = delete;
    EngineSegments& operator=(const EngineSegments&) = delete;

    const IPC::SegmentNames names;
};

} // namespace TestSupport
