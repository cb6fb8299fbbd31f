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

// The groups of Lane in a block of `stride` lanes, never more than a pool's
// lanes fill: the kernels keep each group's state in arrays of that size.
template <typename Lane> constexpr std::size_t laneGroups(std::size_t stride)
{
    return (stride < kMaxVoiceLanes ? stride : kMaxVoiceLanes) / kLanesIn<Lane>;
}

} // namespace Engine::Core
