#pragma once

// A drum-machine step clock: "Step Count" steps, four to a beat at "BPM", and
// the "Tracks" that play a short note (a quarter of a block) on each step
// their pattern sets. The clock advances by whole blocks: a step is reached in
// the first block whose count of samples since the last step reaches the step
// length, and the count restarts from 0 there (the excess is dropped).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/module/BaseModule.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/module/sequencer/SequencerTrack.hpp"

namespace Engine::Module {

class StepSequencerModule : public BaseModule, public Parameters {
public:
    explicit StepSequencerModule(std::string moduleName);

    IModule* clone() const override { return new StepSequencerModule(*this); }
    void process(AudioContext& context) override;
    void accept(IVisitor& visitor) override;

    size_t getCurrentStep() const { return currentStep; }

private:
    void playStep(size_t step, int frames);

    std::shared_ptr<Param<std::vector<SequencerTrack>>> tracks;
    size_t currentStep = 0;
    std::shared_ptr<Param<size_t>> stepCount;
    std::shared_ptr<Param<float>> bpm; // beats per minute, four steps a beat
    uint64_t sampleCounter = 0; // samples since the last step
    uint64_t samplesPerStep = 0;
    bool firstRun = true;
};

} // namespace Engine::Module
