/*
 * Checks that truncateToInt and roundToInt turn doubles into ints without overflow. Truncation
 * goes toward zero, and rounding takes halves away from zero (2.5 gives 3, -2.5 gives -3). Values
 * beyond the int range, infinities included, are held at INT_MAX or INT_MIN, and NaN gives 0.
 */
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "gui/LVGL/v3/utils/ClampedInt.hpp"

using GUI::V3::roundToInt;
using GUI::V3::truncateToInt;

namespace {

// One input with its expected truncated and rounded results.
struct Case {
    double value;
    int truncated;
    int rounded;
};

TEST(ClampedIntTest, FileNumbersBecomeIntsWithinTheIntRange)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {0.0, 0, 0},
        {2.5, 2, 3},
        {-2.5, -2, -3},
        {127.9, 127, 128},
        {-0.4, 0, 0},
        {1e30, INT_MAX, INT_MAX},
        {-1e30, INT_MIN, INT_MIN},
        {2147483647.6, INT_MAX, INT_MAX},
        {-2147483648.4, INT_MIN, INT_MIN},
        {infinity, INT_MAX, INT_MAX},
        {-infinity, INT_MIN, INT_MIN},
        {std::nan(""), 0, 0},
    };
    for (const Case& c : cases) {
        // Prints the input value when a case fails.
        SCOPED_TRACE(c.value);
        EXPECT_EQ(truncateToInt(c.value), c.truncated);
        EXPECT_EQ(roundToInt(c.value), c.rounded);
    }
}

} // namespace
