/*
 * Range keeps its value inside the bounds through clampInto, which orders the two bounds before
 * clamping.
 */
#include "Range.hpp"

#include <algorithm>

namespace Toolkit {

namespace {

int32_t clampInto(int32_t v, int32_t a, int32_t b)
{
    // Example: with min 100 and max 0, a value of 150 clamps to 100 and a value of -5 clamps to 0.
    return std::clamp(v, std::min(a, b), std::max(a, b));
}

} // namespace

bool Range::setValue(int32_t v)
{
    v = clampInto(v, min, max);
    if (v == value) {
        return false;
    }
    value = v;
    return true;
}

void Range::setBounds(int32_t newMin, int32_t newMax)
{
    min = newMin;
    max = newMax;
    value = clampInto(value, min, max);
}

} // namespace Toolkit
