#pragma once

// Plays recorded samples on note events: each note number may have one
// decoded sample in "samples"; a note-on starts it on the first free of 16
// voices, scaled by the velocity, and a note-off stops every voice of that
// note at once. A block whose peak passes 1 is scaled down to peak 1.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/module/BaseModule.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/module/SamplerVoice.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/util/WavData.hpp"

namespace Engine::Module {

class SamplerModule : public BaseModule, public Parameters {
public:
    explicit SamplerModule(std::string moduleName);

    IModule* clone() const override { return new SamplerModule(*this); }
    void process(AudioContext& context) override;
    void accept(IVisitor& visitor) override;

    // Logs an error and starts nothing when the note has no sample or no
    // voice is free.
    void noteOn(int note, double velocity);
    // The active voices mixed into one block of context.bufferSize frames.
    std::shared_ptr<Signal::AudioSignal> render(AudioContext& context);

    const std::vector<SamplerVoice>& getVoices() const { return voices; }

private:
    void noteOff(int note);

    std::shared_ptr<Param<std::map<int, Util::WavData>>> samples;
    std::vector<SamplerVoice> voices;
    size_t maxVoices = 16;
};

} // namespace Engine::Module
