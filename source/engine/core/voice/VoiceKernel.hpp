#pragma once

// How a sound module type renders a block for several voices at once, each
// lane a copy of one module (VoiceLanes layout). A module's process() is the
// same kernel with one lane, so there is one implementation of its sound.
// VoiceBatch plans an instrument's voices from the kernels that the module
// types register (ModuleType).

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <typeinfo>

#include "engine/core/voice/VoiceLanes.hpp"
#include "engine/module/IModule.hpp"

namespace Engine::Core {

using Module::IModule;

// One block of the lanes, and where its inputs come from.
struct LaneBlocks {
    // Each lane's context frequency; a kernel may leave its own in it, as
    // process() leaves it in the context.
    double* frequencies;
    const bool* gates; // each lane's gate
    // Per input, in port order, the lanes' block it takes; null when nothing
    // feeds it. `controlCount` values per lane for a control input.
    std::array<const double*, 2> inputs;
    size_t controlCount;
    const double* silence; // frames * stride zeros
    double* output;
    size_t frames;
    size_t stride;
    int sampleRate;
};

struct VoiceKernel {
    // The signal type (Signal::SignalType) of the blocks its one output sends.
    int sends;
    // Whether the module is of the class the kernel was written for: a
    // derived class could process otherwise.
    bool (*renders)(const IModule& module);
    // Renders the lanes; returns the block the output sends (`output`, or an
    // input passed on).
    const double* (*render)(std::span<IModule* const> lanes, const LaneBlocks& blocks);
    // A copy of the module made by its class's copy constructor: what clone()
    // makes, except that the original is left as it is (no stream is split
    // off it), for the copies an instrument makes of its modules in advance.
    IModule* (*copy)(const IModule& original);
    // Gives a copy the run state that a copy cloned from `original` now
    // would start with, in place (the class's copy assignment), allocating
    // nothing: a voice's copies are restarted at each note-on.
    void (*restart)(IModule& copy, const IModule& original);
    // Whether the block that render would give the lanes next is silence
    // (zeros, of either sign) whatever finite samples its inputs hold; null
    // for a kernel whose block never is.
    bool (*silent)(std::span<IModule* const> lanes, const LaneBlocks& blocks);
    // Steps the lanes over a block that nobody hears, leaving their run state
    // and `frequencies` as render would, and writing nothing; false, having
    // changed nothing, where render might give samples that are not finite.
    // Null for a kernel that never can.
    bool (*skip)(std::span<IModule* const> lanes, const LaneBlocks& blocks);
};

// The lanes of a kernel as copies of the class Module.
template <typename Module> struct TypedLanes {
    std::array<Module*, kMaxVoiceLanes> typed{};
    size_t count;

    explicit TypedLanes(std::span<IModule* const> lanes) : count(std::min(lanes.size(), kMaxVoiceLanes))
    {
        for (size_t v = 0; v < count; ++v) {
            typed[v] = static_cast<Module*>(lanes[v]);
        }
    }
    std::span<Module* const> span() const { return std::span<Module* const>(typed.data(), count); }
};

// A class's `static bool silentVoices(std::span<Module* const>, const LaneBlocks&)`, if it has one.
template <typename Module> constexpr auto silentKernelFor() -> bool (*)(std::span<IModule* const>, const LaneBlocks&)
{
    if constexpr (requires(std::span<Module* const> lanes, const LaneBlocks& blocks) {
                      Module::silentVoices(lanes, blocks);
                  }) {
        return [](std::span<IModule* const> lanes, const LaneBlocks& blocks) {
            return Module::silentVoices(TypedLanes<Module>(lanes).span(), blocks);
        };
    } else {
        return nullptr;
    }
}

// A class's `static bool skipVoices(std::span<Module* const>, const LaneBlocks&)`, if it has one.
template <typename Module> constexpr auto skipKernelFor() -> bool (*)(std::span<IModule* const>, const LaneBlocks&)
{
    if constexpr (requires(std::span<Module* const> lanes, const LaneBlocks& blocks) {
                      Module::skipVoices(lanes, blocks);
                  }) {
        return [](std::span<IModule* const> lanes, const LaneBlocks& blocks) {
            return Module::skipVoices(TypedLanes<Module>(lanes).span(), blocks);
        };
    } else {
        return nullptr;
    }
}

// The kernel of a class with `static const double* processVoices(std::span<Module* const>, const LaneBlocks&)`,
// and with silentVoices and skipVoices where it has them.
template <typename Module> constexpr VoiceKernel voiceKernelFor(int sends)
{
    return VoiceKernel{sends,
                       [](const IModule& module) {
                           return typeid(module) == typeid(Module);
                       },
                       [](std::span<IModule* const> lanes, const LaneBlocks& blocks) {
                           return Module::processVoices(TypedLanes<Module>(lanes).span(), blocks);
                       },
                       [](const IModule& original) -> IModule* {
                           return new Module(static_cast<const Module&>(original));
                       },
                       [](IModule& copy, const IModule& original) {
                           static_cast<Module&>(copy) = static_cast<const Module&>(original);
                       },
                       silentKernelFor<Module>(),
                       skipKernelFor<Module>()};
}

} // namespace Engine::Core
