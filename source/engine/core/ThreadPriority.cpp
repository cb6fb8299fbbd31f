#include "engine/core/ThreadPriority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Engine::Core::ThreadPriority {

namespace {

// On Linux a nice value belongs to the thread whose id is given.
id_t thisThread()
{
    return static_cast<id_t>(syscall(SYS_gettid));
}

} // namespace

bool raiseForSound()
{
    return setpriority(PRIO_PROCESS, thisThread(), kSoundNice) == 0;
}

RaisedWhileStartingThreads::RaisedWhileStartingThreads()
    : previous(getpriority(PRIO_PROCESS, thisThread()))
    , raised(previous > kSoundNice && raiseForSound())
{
}

RaisedWhileStartingThreads::~RaisedWhileStartingThreads()
{
    if (raised) {
        setpriority(PRIO_PROCESS, thisThread(), previous);
    }
}

} // namespace Engine::Core::ThreadPriority
