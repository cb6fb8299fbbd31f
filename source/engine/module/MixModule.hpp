#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/IMixStrategy.hpp"
#include "engine/module/BaseModule.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/BlockRecycler.hpp"

namespace Engine::Module {

// Sums its audio inputs, each scaled by its level and one fixed gain, into
// "out": an input's level does not depend on the other inputs. levels[i] is
// the level of input i by position, whatever the names are; a level is
// stored as given and limited to 0..1 only when it is applied, and a change
// is ramped over the next block.
class MixModule : public BaseModule, public Parameters {
public:
    // Every input's gain, whatever the number of inputs: the shipped
    // instruments on five tracks of overlapping notes, at the default level,
    // stay where the output's soft clip compresses by less than 1 dB.
    static constexpr double kInputGain = 0.5;

    explicit MixModule(std::string moduleName, size_t inputCount = 2);

    // Appends one output "out", then inputCount inputs "in<i>" with their
    // levels "input<i>level" (0.5). Never clears what is there.
    void createPorts();
    void setInputCount(size_t count) { inputCount = count; }
    size_t getInputCount() const { return inputCount; }

    // The first input given back, else the next input not handed out yet;
    // an empty pointer once all are taken.
    std::shared_ptr<Port::InputPort> getNextFreeInput();
    bool hasFreeInput() const;
    // Takes back an input handed out, for the next getNextFreeInput; what is
    // queued there is dropped. Inputs of other modules are ignored.
    void releaseInput(const std::shared_ptr<Port::InputPort>& input);

    const std::vector<std::shared_ptr<Param<double>>>& getLevels() const { return levels; }

    IModule* clone() const override { return new MixModule(*this); }
    void process(AudioContext& context) override;
    void subscribe() override;
    void accept(IVisitor& visitor) override;

private:
    void onGetModuleInfo(const nlohmann::json& data);
    void onSetParam(const nlohmann::json& data);

    size_t inputCount;
    size_t nextInputIndex;
    std::vector<size_t> releasedInputs;
    std::vector<std::shared_ptr<Param<double>>> levels;
    std::shared_ptr<Core::IMixStrategy> mixStrategy;
    // Kept from pass to pass so that a pass allocates nothing: the blocks
    // taken this pass with their levels, and the mixer's own output blocks.
    std::vector<std::shared_ptr<Signal::AudioSignal>> received;
    std::vector<double> receivedLevels;
    std::vector<double> receivedPreviousLevels;
    // Per input, the level its last block ended with; NaN when it sent none.
    std::vector<double> appliedLevels;
    Signal::BlockRecycler<Signal::AudioSignal> outputBlocks;
};

} // namespace Engine::Module
