#pragma once

#include <cstddef>

namespace Common {

// The most steps one subdivision ring may hold. Both halves refuse a larger
// count from a message or a file, so a corrupt count can never make either side
// allocate billions of steps.
inline constexpr std::size_t kMaxSubdivisionSteps = 64;

// The most circles one track's sequence holds and the most subdivision rings
// one circle holds: what the sequencer screen lets the user make. A message
// or a file asking for more is refused.
inline constexpr std::size_t kMaxCircles = 4;
inline constexpr std::size_t kMaxCircleSubdivisions = 4;

} // namespace Common
