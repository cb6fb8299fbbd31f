#pragma once

// A channel's reader thread looks at its stop flag only between waits of up
// to 100 ms. A harness that makes and drops channels for every input would
// spend most of its time waiting there, so while a stop is under way a
// helper keeps putting empty texts (which every dispatcher ignores) into the
// segment, and the reader sees the flag at once.

#include <atomic>
#include <functional>
#include <thread>

#include "ipc/SharedMemory/SharedMemory.hpp"

namespace FuzzSupport {

// Runs `stop` while `poker` (any end of the segment that the stopping reader
// waits on) keeps the reader awake.
inline void stopPromptly(IPC::SharedMemory& poker, const std::function<void()>& stop)
{
    std::atomic<bool> stopped{false};
    std::thread helper([&] {
        while (!stopped) {
            poker.trySend("");
            std::this_thread::yield();
        }
    });
    stop();
    stopped = true;
    helper.join();
}

} // namespace FuzzSupport
