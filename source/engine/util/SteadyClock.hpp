#pragma once

#include <cstdint>
#include <functional>

namespace Engine::Util {

// A source of nanoseconds since some fixed epoch. Modules timed by wall-clock
// time read one, so that they can be driven by another clock.
using Clock = std::function<std::int64_t()>;

// Nanoseconds since the steady clock's epoch.
std::int64_t steadyClockNanoseconds();

} // namespace Engine::Util
