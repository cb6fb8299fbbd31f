/*
 * Counts occurrences of a repeated event and lets one line about them be printed at most once per
 * interval, with the first printed at once.
 */
#include "common/ThrottledLine.hpp"

namespace Common {

bool ThrottledLine::occur(Clock::time_point now)
{
    ++unreported;
    // occur only counts and answers. The caller calls take when it prints, which resets the count
    // and starts a new interval.
    return !printedBefore || now >= nextLine;
}

std::uint64_t ThrottledLine::take(Clock::time_point now)
{
    const std::uint64_t count = unreported;
    unreported = 0;
    printedBefore = true;
    nextLine = now + interval;
    return count;
}

std::uint64_t ThrottledLine::due(Clock::time_point now)
{
    if (unreported == 0 || (printedBefore && now < nextLine)) {
        return 0;
    }
    return take(now);
}

} // namespace Common
