#pragma once

#include <cstddef>

namespace Common {

// The most bytes a preset file (which is also an instrument file) may hold,
// on both sides that read it. The shipped presets hold a few kilobytes.
inline constexpr std::size_t kPresetFileLimit = 1024 * 1024;

} // namespace Common
