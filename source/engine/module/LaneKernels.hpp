#pragma once

// What the voice modules' lane kernels share: a kernel is written once over
// its lane type, a double for one voice alone and a LaneVector for voices
// side by side (VoiceLanes), and reaches the blocks through these. Every
// operation on a LaneVector is that operation on each lane, so a lane's
// samples are those of the same code with one lane. Lane values travel by
// reference: a LaneVector in a signature would make the calling convention
// depend on the processor.

#include <cstddef>
#include <cstring>

#include "engine/module/VoiceLanes.hpp"

namespace Engine::Module {

// How many lanes a value of type Lane holds.
template <typename Lane> constexpr std::size_t kLanesIn = sizeof(Lane) / sizeof(double);

// The lanes starting at `values`, which need not be aligned.
template <typename Lane> [[gnu::always_inline]] inline void loadLanes(Lane& lanes, const double* values)
{
    std::memcpy(&lanes, values, sizeof lanes);
}

template <typename Lane> [[gnu::always_inline]] inline void storeLanes(double* values, const Lane& lanes)
{
    std::memcpy(values, &lanes, sizeof lanes);
}

// Calls `kernel.template operator()<Lane, Vectors>()` with the lane type and
// the number of its values per frame that a block of `stride` lanes
// (laneStride) needs: one double for one lane, else LaneVectors.
template <typename Kernel> [[gnu::always_inline]] inline void forLaneStride(std::size_t stride, Kernel&& kernel)
{
    if (stride == 1) {
        kernel.template operator()<double, 1>();
    } else if (stride == kMaxVoiceLanes / 2) {
        kernel.template operator()<LaneVector, kMaxVoiceLanes / 2 / kLaneVectorWidth>();
    } else {
        kernel.template operator()<LaneVector, kMaxVoiceLanes / kLaneVectorWidth>();
    }
}

// Calls `kernel.template operator()<Lanes>()` with the lanes of a block of
// `stride` lanes (laneStride) as a constant, for kernels that step their
// lanes one double each, side by side. They choose their steps lane by lane:
// their choices combine comparisons, which GCC splits lane by lane on a
// LaneVector (Util::LaneVector).
template <typename Kernel> [[gnu::always_inline]] inline void forLaneCount(std::size_t stride, Kernel&& kernel)
{
    if (stride == 1) {
        kernel.template operator()<1>();
    } else if (stride == kMaxVoiceLanes / 2) {
        kernel.template operator()<kMaxVoiceLanes / 2>();
    } else {
        kernel.template operator()<kMaxVoiceLanes>();
    }
}

} // namespace Engine::Module
