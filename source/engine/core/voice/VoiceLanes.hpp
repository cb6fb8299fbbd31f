#pragma once

// How the voice modules' kernels for several voices at once lay out blocks:
// voice by voice within each frame, in `stride` lanes (laneStride), the
// sample of lane k at frame i at [i * stride + k]. The first lanes are the
// voices, in the order they render; the lanes past them are filler that the
// kernels compute alongside and nobody reads. Each voice has its own copy of
// the module, so the copies share parameters and each keeps its own run
// state, and the samples of every voice are those that its copy's process()
// would give, bit for bit.

#include <cstddef>

#include "engine/util/VectorKernel.hpp"

namespace Engine::Core {

// At most this many voices side by side: an instrument's pool.
constexpr std::size_t kMaxVoiceLanes = 16;

// The lanes of a frame for this many voices: a width the kernels are built
// for, a multiple of every vector unit's. A lone voice is a batch of one, in
// the first lane.
constexpr std::size_t laneStride(std::size_t voices)
{
    return voices <= kMaxVoiceLanes / 2 ? kMaxVoiceLanes / 2 : kMaxVoiceLanes;
}

} // namespace Engine::Core
