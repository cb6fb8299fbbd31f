#pragma once

#include <climits>
#include <cmath>

namespace GUI::V3 {

// A number from a preset or the project made into an int for a widget. It is
// clamped into the int range first, since converting a double beyond it is
// undefined; NaN gives 0.
inline int truncatedInt(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    if (value >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    return static_cast<int>(value);
}

// The nearest int, halves away from zero, clamped as truncatedInt.
inline int roundedInt(double value)
{
    return std::isnan(value) ? 0 : truncatedInt(std::round(value));
}

} // namespace GUI::V3
