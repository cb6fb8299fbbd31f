#include "support/FifoDeadline.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace TestSupport {

bool returnsWithoutAWriter(const std::filesystem::path& fifo, const std::function<void()>& read,
                           std::chrono::milliseconds deadline)
{
    std::atomic<bool> returned{false};
    std::thread reader([&] {
        read();
        returned = true;
    });
    const bool inTime = waitUntil(
        [&] {
            return returned.load();
        },
        deadline);
    // A reader that did not return in time is released for the join: an
    // open for writing succeeds only while a reader waits in its open; that
    // open then returns, and the reader sees the end of the file.
    waitUntil([&] {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
        }
        return returned.load();
    });
    reader.join();
    return inTime;
}

} // namespace TestSupport
