#pragma once

// What the voice modules' lane kernels share: a kernel is written once over
// its lane type (Util::Lanes), a double for one voice alone and Lanes of the
// vector unit's width for voices side by side (VoiceLanes), and reaches the
// blocks through these.

#include <cstddef>

#include "engine/core/voice/VoiceLanes.hpp"
#include "engine/util/VectorKernel.hpp"

namespace Engine::Core {

using Util::kLanesIn;
using Util::loadLanes;
using Util::storeLanes;

// Calls `kernel.template operator()<Lane>()` with the lane type for a block
// of `stride` lanes (laneStride): a double for one lane, else Lanes of the
// vector unit's width, built for that unit. A block then holds
// stride / kLanesIn<Lane> groups of lanes side by side in each frame.
template <typename Kernel> [[gnu::always_inline]] inline void forVoiceLanes(std::size_t stride, Kernel&& kernel)
{
    if (stride == 1) {
        kernel.template operator()<double>();
    } else {
        Util::onVectorUnit(kernel);
    }
}

} // namespace Engine::Core
