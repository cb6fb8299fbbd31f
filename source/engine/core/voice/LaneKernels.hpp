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
// taken only where the block has it (every one where kAll says the block
// has them all), so that it unrolls with fixed indices and the kernels'
// arrays of group state stay in registers.
template <typename Lane, bool kAll = false> struct LaneGroups {
    std::size_t count;

    [[gnu::always_inline]] explicit LaneGroups(std::size_t stride)
        : count((stride < kMaxVoiceLanes ? stride : kMaxVoiceLanes) / kLanesIn<Lane>)
    {
    }

    template <typename Body> [[gnu::always_inline]] void each(Body&& body) const
    {
#pragma GCC unroll 16
        for (std::size_t g = 0; g < kMostLaneGroups<Lane>; ++g) {
            if (kAll || g < count) {
                body(g);
            }
        }
    }
};

// body.template operator()<kAll>() with kAll true where a block of `stride`
// lanes has the most groups of Lane there can be: a kernel built for that
// case takes every group without a test per group and frame.
template <typename Lane, typename Body>
[[gnu::always_inline]] inline void withLaneGroups(std::size_t stride, Body&& body)
{
    if (LaneGroups<Lane>(stride).count == kMostLaneGroups<Lane>) {
        body.template operator()<true>();
    } else {
        body.template operator()<false>();
    }
}

} // namespace Engine::Core
