#pragma once

#include <chrono>
#include <thread>

namespace TestSupport {

// Long enough for any thread of a loaded machine to have run.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(10);

// Polls done every `poll` until it holds; false when it did not within wait.
template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds wait = kPatience,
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
