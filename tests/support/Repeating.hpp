#pragma once

// Runs a step on a thread of its own, once a period, until finished;
// finish() ends it at once, not at the next step. For tests that play a
// peer working at its own pace (a sender, a draining loop).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace TestSupport {

class Repeating {
public:
    Repeating(std::function<void()> step, std::chrono::microseconds period)
        : thread([this, step = std::move(step), period] {
            std::unique_lock<std::mutex> lock(mutex);
            while (running) {
                lock.unlock();
                step();
                lock.lock();
                finished.wait_for(lock, period, [this] {
                    return !running;
                });
            }
        })
    {
    }
    ~Repeating() { finish(); }
    Repeating(const Repeating&) = delete;
    Repeating& operator=(const Repeating&) = delete;

    void finish()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            running = false;
        }
        finished.notify_all();
        if (thread.joinable()) {
            thread.join();
        }
    }

private:
    std::mutex mutex;
    std::condition_variable finished;
    bool running = true;
    std::thread thread;
};

} // namespace TestSupport
