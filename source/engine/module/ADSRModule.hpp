#pragma once

// The amplitude envelope of an instrument voice: each block multiplies its
// input by an attack-decay-sustain-release level that follows the context's
// gate. Each segment is an exponential approach to a target just beyond its
// end value, cut off where it crosses it. Copies share the four parameters
// (so "ModuleUpdated" reaches every voice) and start idle.

#include <cstddef>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/module/BaseModule.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/BlockRecycler.hpp"

namespace Engine::Module {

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

private:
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

    void onGetModuleInfo(const nlohmann::json& data);
    void onModuleUpdated(const nlohmann::json& data);

    // The input multiplied by the level, sample by sample; `input` may be `output`.
    void envelope(const Segments& segments, bool gate, const double* input, double* output, size_t count);

    std::shared_ptr<Param<double>> attack;  // seconds
    std::shared_ptr<Param<double>> decay;   // seconds
    std::shared_ptr<Param<double>> sustain; // level, 1.0 the peak
    std::shared_ptr<Param<double>> release; // seconds
    Stage stage;
    double level;
    Signal::BlockRecycler<Signal::AudioSignal> outputBlocks;
};

} // namespace Engine::Module
