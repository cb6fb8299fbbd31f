/*
 * Reads the steady clock as whole nanoseconds, the default source for a Clock.
 */
#include "engine/util/SteadyClock.hpp"

#include <chrono>

namespace Engine::Util {

std::int64_t steadyClockNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace Engine::Util
