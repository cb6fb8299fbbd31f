#pragma once

#include <cmath>

namespace Common {

// The phase reduced into [0, 1). A value that is not finite gives 0, so that
// no NaN reaches what is computed from a phase.
inline double wrapPhase(double value)
{
    if (!std::isfinite(value)) {
        return 0.0;
    }
    double wrapped = std::fmod(value, 1.0);
    if (wrapped < 0.0) {
        wrapped += 1.0;
    }
    // A tiny negative value rounds up to exactly 1.0 above.
    return wrapped < 1.0 ? wrapped : 0.0;
}

} // namespace Common
