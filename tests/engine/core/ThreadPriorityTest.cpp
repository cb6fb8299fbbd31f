/*
 * Checks that raising a thread's share for sound holds only inside a scope, that a thread started
 * inside it inherits the raised nice value, and that the starter then gets its own value back.
 * Every raise happens on a thread of its own, so the test runner's thread keeps its nice value.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "engine/core/ThreadPriority.hpp"

namespace ThreadPriority = Engine::Core::ThreadPriority;

namespace {

int niceOfThisThread()
{
    // On Linux each thread has its own nice value, so asking for it by thread id reads this thread
    // alone.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

// Whether this system lets a thread take the larger share at all.
bool allowed()
{
    bool raised = false;
    // The raise is tried on a throwaway thread, so whatever it changes ends with that thread.
    std::thread([&] {
        raised = ThreadPriority::raiseForSound();
    }).join();
    return raised;
}

} // namespace

TEST(ThreadPriority, AThreadStartedWhileRaisedKeepsTheShareAndTheStarterGetsItsOwnBack)
{
    if (!allowed()) {
        GTEST_SKIP() << "this system allows no nice value below 0";
    }
    std::thread([] {
        const int own = niceOfThisThread();
        int started = own;
        {
            const ThreadPriority::RaisedWhileStartingThreads raised;
            EXPECT_EQ(niceOfThisThread(), ThreadPriority::kSoundNice);
            // Started while the share is raised, so this thread should inherit kSoundNice from its
            // starter.
            std::thread([&] {
                started = niceOfThisThread();
            }).join();
        }
        EXPECT_EQ(started, ThreadPriority::kSoundNice);
        EXPECT_EQ(niceOfThisThread(), own);
    }).join();
}
