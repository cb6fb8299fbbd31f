#pragma once

#include <array>
#include <cstdint>

namespace GUI::V3 {

// The colour of each circle, by circle index (0xRRGGBB).
inline constexpr std::array<std::uint32_t, 4> CIRCLE_COLORS = {0xAD1F95, 0xA7001B, 0x00297B, 0x015726};

// The colour of any circle index, the colours repeating every four circles.
inline constexpr std::uint32_t circleColor(int circleIndex)
{
    constexpr int count = static_cast<int>(CIRCLE_COLORS.size());
    return CIRCLE_COLORS[static_cast<std::size_t>(((circleIndex % count) + count) % count)];
}

} // namespace GUI::V3
