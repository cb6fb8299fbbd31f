// The value range the slider and the arc share: a value held between two
// bounds, which may be given in either order.
#pragma once

#include <cstdint>

namespace Toolkit {

struct Range {
    int32_t min = 0, max = 100, value = 0;

    // Clamps `v` into the range and takes it; false when the value stays as it was.
    bool setValue(int32_t v);
    // Takes new bounds and clamps the value into them.
    void setBounds(int32_t newMin, int32_t newMax);
};

} // namespace Toolkit
