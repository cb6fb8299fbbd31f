#pragma once

#include <chrono>
#include <cstdint>

namespace Common {

// A console line about something a peer can repeat as fast as it likes (an
// invalid message, a message dropped for want of room): printed at most once
// per interval, each line giving the number of occurrences it stands for, so
// a flood costs one line a second instead of drowning the console. The
// caller passes the time, which keeps the rule testable. Used by one thread.
class ThrottledLine {
public:
    using Clock = std::chrono::steady_clock;

    explicit ThrottledLine(Clock::duration interval = std::chrono::seconds(1)) : interval(interval) {}

    // Counts one occurrence. True when a line may be printed for it now: the
    // caller then prints one line for take()'s count.
    bool occur(Clock::time_point now);
    // The occurrences not reported yet, which count as reported from now on:
    // the next line may be printed one interval later.
    std::uint64_t take(Clock::time_point now);
    // take(), once occurrences are waiting and a line may be printed; 0
    // otherwise. Called now and then, it reports the end of a burst.
    std::uint64_t due(Clock::time_point now);

    bool hasUnreported() const { return unreported > 0; }

private:
    Clock::duration interval;
    Clock::time_point nextLine{};
    bool printedBefore = false;
    std::uint64_t unreported = 0;
};

} // namespace Common
