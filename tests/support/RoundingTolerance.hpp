#pragma once

// Whether two results of the same arithmetic agree up to its roundings: the
// kernels of a vector unit with fused multiply-add round once where plain
// code rounds twice. The same bits, NaN and NaN, or within a few units in
// the last place (and within 1e-300 of each other, for subnormal values).

#include <algorithm>
#include <cmath>
#include <limits>

namespace TestSupport {

inline bool agreeUpToRounding(double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    constexpr double kUnits = 8.0 * std::numeric_limits<double>::epsilon();
    return a == b || std::fabs(a - b) <= kUnits * std::max(std::fabs(a), std::fabs(b)) + 1e-300;
}

} // namespace TestSupport
