#pragma once

#include <string>

#include "engine/module/BaseModule.hpp"
#include "engine/module/Parameters.hpp"

namespace Engine::Module {

// The collector at the end of an instrument's voice graph: passes one audio
// block from "in" to "out" per pass, or a block of silence.
class InstrumentAudioOutModule : public BaseModule, public Parameters {
public:
    explicit InstrumentAudioOutModule(std::string moduleName);

    IModule* clone() const override;
    void process(AudioContext& context) override;
    void accept(IVisitor& visitor) override;
};

} // namespace Engine::Module
