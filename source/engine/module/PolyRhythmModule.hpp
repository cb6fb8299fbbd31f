#pragma once

// A registered event generator with a tempo and a beat count per cycle. It
// holds no beats to play, so it never sends an event; the polyrhythmic playing
// of the system is the polyrhythmic sequencer's.

#include <memory>
#include <string>
#include <vector>

#include "engine/module/BaseModule.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"

namespace Engine::Module {

class PolyRhythmModule : public BaseModule, public Parameters {
public:
    explicit PolyRhythmModule(std::string moduleName);

    IModule* clone() const override { return new PolyRhythmModule(*this); }
    void process(AudioContext& context) override;
    void accept(IVisitor&) override {}

private:
    std::shared_ptr<Param<float>> bpm;
    std::shared_ptr<Param<unsigned>> beatsPerCycle;
    std::vector<double> beats; // positions in the cycle; nothing adds to them
    std::vector<int> voices; // notes; nothing adds to them
};

} // namespace Engine::Module
