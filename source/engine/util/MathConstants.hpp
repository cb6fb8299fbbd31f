#pragma once

namespace Engine::Util {

// A full turn in radians, for phases and angular frequencies.
inline constexpr double kTwoPi = 6.283185307179586;

} // namespace Engine::Util
