#pragma once

// Gate patterns for tests that step envelope lanes side by side against each
// voice alone: block n of a voice takes entry n of its script (its last entry
// once the script ends). Held, released mid-attack, back on during the
// release, starting late.

#include <vector>

namespace TestSupport {

inline const std::vector<std::vector<int>> kLaneGateScripts
    = {{1},   {1, 1, 0}, {0, 0, 0, 1}, {1, 0}, {1, 0, 0, 0, 0, 0, 1}, {0}, {1, 1, 1, 1, 1, 1, 0, 1, 1}, {1, 1, 0, 0, 1},
       {0, 1}};

// The four times and level of an envelope under test.
struct EnvelopeShape {
    double attack;
    double decay;
    double sustain;
    double release;
};

} // namespace TestSupport
