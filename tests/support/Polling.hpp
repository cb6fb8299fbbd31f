#pragma once

#include <chrono>
#include <thread>

namespace TestSupport {

// Polls done every `poll` until it holds; false when it did not within wait.
template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds wait = std::chrono::seconds(1),
               std::chrono::milliseconds poll = std::chrono::milliseconds(1))
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(poll);
    }
    return false;
}

} // namespace TestSupport
