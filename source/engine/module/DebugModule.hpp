#pragma once

// A sink for inspecting an audio stream: each processing takes one signal
// from its input and, when it is an audio block, prints every sample of it.
// Meant for inspection, not for use while playing (one line per sample).

#include <string>

#include "engine/module/BaseModule.hpp"

namespace Engine::Module {

class DebugModule : public BaseModule {
public:
    explicit DebugModule(std::string moduleName);

    IModule* clone() const override { return new DebugModule(*this); }
    void process(AudioContext& context) override;
    void accept(IVisitor&) override {}
};

} // namespace Engine::Module
