#pragma once

#include <cstddef>

namespace Common {

// The most steps one subdivision ring may hold. Both halves refuse a larger
// count from a message or a file, so a corrupt count can never make either side
// allocate billions of steps.
inline constexpr std::size_t kMaxSubdivisionSteps = 64;

} // namespace Common
