#pragma once

#include <cstdint>
#include <vector>

namespace Toolkit {

// An RGB PNG file of width x height pixels given as 0x..RRGGBB, row after row.
std::vector<uint8_t> encodePng(int32_t width, int32_t height, const uint32_t* pixels);

} // namespace Toolkit
