#pragma once

// The amplitude envelope of an instrument voice: each block multiplies its
// input by an attack-decay-sustain-release level that follows the context's
// gate. Each segment is an exponential approach to a target just beyond its
// end value, cut off where it crosses it. Copies share the four parameters
// (so "ModuleUpdated" reaches every voice) and start idle.

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/voice/VoiceKernel.hpp"
#include "engine/module/BaseModule.hpp"
#include "engine/module/EnvelopeParameters.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/BlockRecycler.hpp"

namespace Engine::Module {

using Core::LaneBlocks;

class ADSRModule : public BaseModule, public Parameters {
public:
    enum Stage : int {
        Attack = 0,
        Decay = 1,
        Sustain = 2,
        Release = 3,
        Idle = 4,
    };

    explicit ADSRModule(std::string moduleName);

    IModule* clone() const override;
    void process(AudioContext& context) override;
    // "get_module_info", then "ModuleUpdated".
    void subscribe() override;
    void accept(IVisitor& visitor) override;

    Stage getStage() const;
    double getLevel() const;

    // One block of several voices at once (VoiceKernel), each lane a copy of
    // the same module with its own gate; process() is this with one lane.
    // The voices' envelopes step side by side. An input that nothing feeds
    // is silence.
    static const double* processVoices(std::span<ADSRModule* const> voices, const LaneBlocks& blocks);
    // Whether every voice holds a level of 0 through the next block, which
    // is then silence for any finite input (VoiceKernel::silent).
    static bool silentVoices(std::span<ADSRModule* const> voices, const LaneBlocks& blocks);

    // The block's parameter values and per-sample factors, fixed for the block.
    struct Segments {
        double attack; // seconds
        double decay;
        double sustain; // level
        double release;
        double attackFactor;
        double decayFactor;
        double releaseFactor;
    };

private:
    void onGetModuleInfo(const nlohmann::json& data);
    void onModuleUpdated(const nlohmann::json& data);

    const Segments& segmentsAt(int sampleRate);
    // Whether the level stays as it is for a whole block with this gate.
    bool holdsLevel(bool gate) const;
    // The level it then stays at, with this sustain level.
    double heldLevel(double sustain) const;

    EnvelopeParameters shape;
    Stage stage;
    double level;
    Segments segments{};
    int segmentsRate = 0;
    Signal::BlockRecycler<Signal::AudioSignal> outputBlocks;
};

} // namespace Engine::Module
