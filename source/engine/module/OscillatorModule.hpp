#pragma once

// The tone source of an instrument voice: one waveform at the context's
// frequency, transposed by "pitch" semitones and bent sample by sample by the
// "freqcv" control input (1 leaves the pitch alone, each unit is two octaves).
// The transposed frequency is written back into the context, so modules
// processed after this one in the same pass hear it.

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/voice/VoiceKernel.hpp"
#include "engine/module/BaseModule.hpp"
#include "engine/module/NoiseGenerator.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/module/WaveformType.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/BlockRecycler.hpp"

namespace Engine::Module {

using Core::LaneBlocks;

class OscillatorModule : public BaseModule, public Parameters {
public:
    OscillatorModule();
    explicit OscillatorModule(std::string moduleName);

    IModule* clone() const override;
    void process(AudioContext& context) override;
    // "ModuleUpdated".
    void subscribe() override;
    void accept(IVisitor& visitor) override;

    // Position in the current period, in [0, 1).
    double getPhase() const;

    // The waveform as drawn at phase p in [0, 1), before its jumps and
    // corners are band-limited; noise ignores p and draws from `noise`.
    static double waveformValue(WaveformType waveform, double p, NoiseGenerator& noise);

    // One block of several voices at once (VoiceKernel), each lane a copy of
    // the same module; process() is this with one lane. The frequencies
    // receive the transposed ones; input 0, when fed, holds each voice's
    // control curve (a curve shorter than the block holds its last value).
    // Each voice draws noise from its own generator.
    static const double* processVoices(std::span<OscillatorModule* const> voices, const LaneBlocks& blocks);
    // The same block unheard: each voice's phase, noise and frequency as
    // processVoices leaves them, no sample drawn (VoiceKernel::skip). Only
    // where every phase and step is within a period and no control curve
    // bends them, the samples being finite there; false otherwise.
    static bool skipVoices(std::span<OscillatorModule* const> voices, const LaneBlocks& blocks);

    WaveformType getWaveform() const;

private:
    // processVoices (drawn) or skipVoices (not drawn).
    static bool runVoices(std::span<OscillatorModule* const> voices, const LaneBlocks& blocks, bool drawn);
    void onModuleUpdated(const nlohmann::json& data);
    void setWaveform(const nlohmann::json& value);

    std::shared_ptr<Param<WaveformType>> waveform;
    std::shared_ptr<Param<double>> pitch; // semitones
    // The frequency ratio of the pitch it was worked out for.
    double ratioPitch = 0.0;
    double pitchRatio = 1.0;
    double phase = 0.0;
    // Mutable because making a copy splits a stream off it for the copy.
    mutable NoiseGenerator noise;
    Signal::BlockRecycler<Signal::AudioSignal> outputBlocks;
};

} // namespace Engine::Module
