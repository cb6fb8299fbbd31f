#pragma once

// What the voice modules' lane kernels share: a kernel is written once over
// its lane type (Util::Lanes of the vector unit's width, Util::onVectorUnit)
// for voices side by side (VoiceLanes), one voice being a batch of one, and
// reaches the blocks through these.

#include <cstddef>

#include "engine/core/voice/VoiceLanes.hpp"
#include "engine/util/VectorKernel.hpp"

namespace Engine::Core {

using Util::kLanesIn;
using Util::loadLanes;
using Util::storeLanes;

// The most groups of Lane a block holds: those of a pool's lanes. The
// kernels keep each group's state in arrays of this size.
template <typename Lane> constexpr std::size_t kMostLaneGroups = kMaxVoiceLanes / kLanesIn<Lane>;

// The groups of Lane in a block of `stride` lanes: each(body) calls body(g) for
// every group g. The loop runs over the most groups there can be, each
// taken only where the block has it, so that it unrolls with fixed indices
// and the kernels' arrays of group state stay in registers.
template <typename Lane> struct LaneGroups {
    std::size_t count;

    [[gnu::always_inline]] explicit LaneGroups(std::size_t stride)
        : count((stride < kMaxVoiceLanes ? stride : kMaxVoiceLanes) / kLanesIn<Lane>)
    {
    }

    template <typename Body> [[gnu::always_inline]] void each(Body&& body) const
    {
#pragma GCC unroll 16
        for (std::size_t g = 0; g < kMostLaneGroups<Lane>; ++g) {
            if (g < count) {
                body(g);
            }
        }
    }
};

} // namespace Engine::Core
