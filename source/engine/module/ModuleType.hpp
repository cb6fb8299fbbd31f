#pragma once

// What a module type says about itself: its type key, how the exporter
// writes its parameters, and the kernel with which voices render it
// together. One constant per module source file, handed to its registration
// (ModuleRegistrar) and to visitors (accept), so that adding a module type
// touches its own file pair and nothing else.

#include <nlohmann/json_fwd.hpp>

#include "engine/module/IModule.hpp"

namespace Engine::Core {
struct VoiceKernel;
}

namespace Engine::Module {

using Core::VoiceKernel;

struct ModuleType {
    const char* key;
    // The "parameters" object of a graph export; null for a type that
    // reports no parameters.
    nlohmann::json (*exportParameters)(const IModule& module) = nullptr;
    // Null for a type whose voices render one by one.
    const VoiceKernel* voiceKernel = nullptr;
};

// The description the module hands to visitors; null for a module that
// visitors do not reach (debug, event emitter, polyrhythm, plain group).
const ModuleType* typeOf(IModule& module);
// Its type's kernel when it is of the class the kernel was written for.
const VoiceKernel* voiceKernelOf(IModule& module);

} // namespace Engine::Module
