#pragma once

// Shared-memory segments made by tests, removed again when the test ends so
// that a run leaves /dev/shm as it found it.

#include <unistd.h>

#include <atomic>
#include <string>

#include <boost/interprocess/shared_memory_object.hpp>

#include "ipc/SharedMemory/SharedMemory.hpp"

namespace TestSupport {

// A segment name used by no other test process and no other caller in this one.
inline std::string uniqueSegmentName(const std::string& prefix)
{
    static std::atomic<int> count{0};
    return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(count++);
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

// The engine's two named segments, made by an engine, a bridge or the program
// under test: removed when this goes. Declare it before whatever creates them.
class EngineSegments {
public:
    EngineSegments() = default;
    ~EngineSegments()
    {
        boost::interprocess::shared_memory_object::remove(IPC::kQuorvaneSharedMemoryGUIToAudio);
        boost::interprocess::shared_memory_object::remove(IPC::kQuorvaneSharedMemoryAudioToGUI);
    }

    EngineSegments(const EngineSegments&) = delete;
    EngineSegments& operator=(const EngineSegments&) = delete;
};

} // namespace TestSupport
