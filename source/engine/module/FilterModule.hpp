#pragma once

// A second-order (biquad) low-pass, high-pass or band-pass filter, the Audio
// EQ Cookbook's, for instrument voices. The cutoff can be swept sample by
// sample by the "cutoffCV" control input, scaled by "envamount". The filter
// memory carries over from block to block and into copies.
//
// The coefficients are a pure function of (type, clamped cutoff, resonance,
// sample rate). A swept cutoff is designed at every 32nd frame and at the
// block's last, the coefficients stepping linearly in between; a cutoff that
// stays where it is keeps its design. Subnormal values are cleaned out of
// the memory at the end of each block.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/voice/VoiceKernel.hpp"
#include "engine/module/BaseModule.hpp"
#include "engine/module/FilterType.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/BlockRecycler.hpp"

namespace Engine::Module {

using Core::LaneBlocks;

class FilterModule : public BaseModule, public Parameters {
public:
    struct Memory {
        double x1 = 0.0; // latest input
        double x2 = 0.0;
        double y1 = 0.0; // latest output
        double y2 = 0.0;
    };

    explicit FilterModule(std::string moduleName);

    IModule* clone() const override;
    void process(AudioContext& context) override;
    // "get_module_info", then "set_param".
    void subscribe() override;
    void accept(IVisitor& visitor) override;

    // The cutoff is held in [20, sampleRate / 2 - 100] Hz.
    static double clampCutoff(double cutoffHz, int sampleRate);

    // One block of several voices at once (VoiceKernel), each lane a copy of
    // the same module; process() is this with one lane. Input 0 is the audio
    // (silence when nothing feeds it), input 1 each voice's cutoff control
    // curve: one value per frame sweeps the cutoff, any other count sets it
    // from the first value for the block. The voices' recursions run side by
    // side, swept or not, and each lane's samples are those it has alone.
    static const double* processVoices(std::span<FilterModule* const> voices, const LaneBlocks& blocks);

    const Memory& getMemory() const;

private:
    void onGetModuleInfo(const nlohmann::json& data);
    void onSetParam(const nlohmann::json& data);

    std::shared_ptr<Param<FilterType>> filterType;
    std::shared_ptr<Param<double>> cutoff; // Hz
    std::shared_ptr<Param<double>> resonance; // Q
    std::shared_ptr<Param<double>> envAmount; // Hz per unit of control value
    Memory memory;
    Signal::BlockRecycler<Signal::AudioSignal> outputBlocks;
};

} // namespace Engine::Module
