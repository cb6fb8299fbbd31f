#pragma once

// A linear attack-decay-sustain-release control curve between 0 and 1 that
// follows the context's gate, for control inputs such as the filter's
// "cutoffCV". The gate is looked at once per block. Copies share the four
// parameters and carry on from the copied run state.

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/voice/VoiceKernel.hpp"
#include "engine/module/BaseModule.hpp"
#include "engine/module/EnvelopeParameters.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/signal/BlockRecycler.hpp"
#include "engine/signal/ControlSignal.hpp"

namespace Engine::Module {

using Core::LaneBlocks;

class EnvelopeModule : public BaseModule, public Parameters {
public:
    enum Stage : int {
        Idle = 0,
        Attack = 1,
        Decay = 2,
        Sustain = 3,
        Release = 4,
    };

    EnvelopeModule();
    explicit EnvelopeModule(std::string moduleName);

    IModule* clone() const override;
    void process(AudioContext& context) override;
    // "get_module_info", then "set_param".
    void subscribe() override;
    void accept(IVisitor& visitor) override;

    Stage getStage() const;
    double getLevel() const;

    // One block of several voices at once (VoiceKernel), each lane a copy of
    // the same module with its own gate; process() is this with one lane.
    // The voices' curves step side by side.
    static const double* processVoices(std::span<EnvelopeModule* const> voices, const LaneBlocks& blocks);

private:
    void onGetModuleInfo(const nlohmann::json& data);
    void onSetParam(const nlohmann::json& data);

    void followGate(bool gate);

    Stage stage = Idle;
    double level = 0.0;
    double time = 0.0; // seconds into the current segment
    double releaseLevel = 0.0;
    EnvelopeParameters shape;
    Signal::BlockRecycler<Signal::ControlSignal> outputBlocks;
};

} // namespace Engine::Module
