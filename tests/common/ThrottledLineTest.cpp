/*
 * Tests Common::ThrottledLine, which lets a repeated line print at most once a second and gives
 * the count of occurrences each printed line stands for. run replays occurrence times and separate
 * check times in time order against one line, starting from a zero time point. occur says whether
 * an occurrence may print now and take then yields its count. due gives what has built up by a
 * later check, or zero.
 */
#include "common/ThrottledLine.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Common::ThrottledLine;

namespace {

// What a caller of the line prints: one count per line, at the times given.
struct Occurrences {
    std::vector<ThrottledLine::Clock::duration> at;
    // Times at which the caller asks for what is due without a new occurrence.
    std::vector<ThrottledLine::Clock::duration> checks;
};

std::vector<std::uint64_t> run(const Occurrences& occurrences)
{
    const ThrottledLine::Clock::time_point start{};
    ThrottledLine line;
    std::vector<std::uint64_t> printed;
    std::size_t check = 0;
    for (const auto at : occurrences.at) {
        // Checks earlier than the next occurrence are replayed first, merging both lists in time
        // order; a check at the same time as an occurrence comes after it.
        for (; check < occurrences.checks.size() && occurrences.checks[check] < at; ++check) {
            if (const std::uint64_t count = line.due(start + occurrences.checks[check])) {
                printed.push_back(count);
            }
        }
        if (line.occur(start + at)) {
            printed.push_back(line.take(start + at));
        }
    }
    // Checks after the last occurrence.
    for (; check < occurrences.checks.size(); ++check) {
        if (const std::uint64_t count = line.due(start + occurrences.checks[check])) {
            printed.push_back(count);
        }
    }
    return printed;
}

} // namespace

TEST(ThrottledLine, AtMostOneLineAnIntervalEachGivingTheCountItStandsFor)
{
    struct Case {
        const char* name;
        Occurrences occurrences;
        std::vector<std::uint64_t> printed;
    };
    // In the flood, 0 ms prints 1, then 400, 800 and 1200 ms print as 3 at 1200 ms, then 1600,
    // 2000 and 2400 ms print as 3 at 2400 ms. A burst that is never checked prints only its first
    // occurrence.
    const Case cases[] = {
        {"one", {{1s}, {}}, {1}},
        {"a burst within a second, never checked", {{0ms, 1ms, 2ms, 999ms}, {}}, {1}},
        {"a burst, then a check after its second", {{0ms, 1ms, 2ms, 999ms}, {1s}}, {1, 3}},
        {"a check within the second prints nothing", {{0ms, 1ms}, {500ms}}, {1}},
        {"a flood over three seconds", {{0ms, 400ms, 800ms, 1200ms, 1600ms, 2000ms, 2400ms}, {}}, {1, 3, 3}},
        {"quiet spells print each at once", {{0s, 5s, 10s}, {}}, {1, 1, 1}},
        {"nothing to report", {{}, {0s, 2s}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.occurrences), c.printed) << c.name;
    }
}
