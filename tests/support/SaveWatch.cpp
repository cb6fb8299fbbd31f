/*
 * Watches a folder for newly created entries through a non-blocking inotify descriptor. Events are
 * consumed as they are read, so each wait sees only what arrived after the previous read. The
 * constructor sets up the watch, waitForFile polls and scans the event records against the prefix,
 * and forgetEarlier drains whatever is queued.
 */
#include "support/SaveWatch.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>

namespace TestSupport {

SaveWatch::SaveWatch(const std::filesystem::path& folder, std::string namePrefix)
    : prefix(std::move(namePrefix))
    , descriptor(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
{
    // When the watch cannot be added, the descriptor is closed and set to -1, which ready()
    // reports as false.
    if (descriptor >= 0 && ::inotify_add_watch(descriptor, folder.c_str(), IN_CREATE) < 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

SaveWatch::~SaveWatch()
{
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

bool SaveWatch::waitForFile(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        pollfd readable{descriptor, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // The timeout is at least 1 ms, so a sub-millisecond remainder still waits instead of
        // spinning with a zero timeout.
        if (::poll(&readable, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) {
            continue;
        }
        alignas(inotify_event) std::array<char, 4096> events{};
        const ssize_t length = ::read(descriptor, events.data(), events.size());
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events.data() + offset);
            if (event->len > 0 && std::string(event->name).starts_with(prefix)) {
                return true;
            }
            // Records vary in size: each is a header followed by len bytes of NUL-padded name.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

void SaveWatch::forgetEarlier()
{
    std::array<char, 4096> events{};
    // The descriptor is non-blocking, so the loop ends once the queue is empty instead of waiting.
    while (::read(descriptor, events.data(), events.size()) > 0) {
    }
}

} // namespace TestSupport
