#pragma once

#include <climits>
#include <cmath>

namespace GUI::V3 {

// Numbers read from preset and project files become widget ints through these:
// a double outside the int range is undefined behaviour when converted, so it
// is clamped first. NaN gives 0.

// Truncated towards zero, as a cast would.
inline int truncateToInt(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (value <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// Rounded to the nearest, halves away from zero, as lround would.
inline int roundToInt(double value)
{
    return std::isnan(value) ? 0 : truncateToInt(std::round(value));
}

} // namespace GUI::V3
