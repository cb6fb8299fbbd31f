#pragma once

#include <span>
#include <string>

#include "engine/core/voice/VoiceKernel.hpp"
#include "engine/module/BaseModule.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/BlockRecycler.hpp"

namespace Engine::Module {

using Core::LaneBlocks;

// The collector at the end of an instrument's voice graph: passes one audio
// block from "in" to "out" per pass, or a block of silence.
class InstrumentAudioOutModule : public BaseModule, public Parameters {
public:
    explicit InstrumentAudioOutModule(std::string moduleName);

    IModule* clone() const override { return new InstrumentAudioOutModule(*this); }
    void process(AudioContext& context) override;
    void accept(IVisitor& visitor) override;

    // The voices' blocks pass on as they are: the block input 0 takes, or silence.
    static const double* processVoices(std::span<InstrumentAudioOutModule* const> voices, const LaneBlocks& blocks);

private:
    // Its silence, written again in place once nothing holds it.
    Signal::BlockRecycler<Signal::AudioSignal> silentBlocks;
};

} // namespace Engine::Module
