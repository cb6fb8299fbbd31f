#pragma once

// The process() of a module whose sound is its lane kernel (VoiceKernel): one
// block of the module alone, rendered by that kernel as a batch of one voice.
// A module's process() is then
//
//   void EchoModule::process(AudioContext& context)
//   {
//       processOneLane(*this, context, outputBlocks);
//   }
//
// with `static const double* processVoices(std::span<EchoModule* const>, const LaneBlocks&)`
// and a Signal::BlockRecycler for the blocks it sends.

#include <array>
#include <cstddef>
#include <memory>
#include <span>

#include "engine/AudioContext.hpp"
#include "engine/core/voice/VoiceKernel.hpp"
#include "engine/module/PortReaders.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/BlockRecycler.hpp"
#include "engine/signal/ControlSignal.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Core {

using Module::samplesToRead;
using Module::takeAudio;
using Module::takeControl;

// Takes one signal from each of the module's first two inputs: an audio input
// gives the block's samples (padded with silence, as samplesToRead does), a
// control input its values (none when it sends none). The kernel writes to a
// block of `outputBlocks`; the module's first output sends that block, or the
// audio signal the kernel passed on as it came.
template <typename Module, typename Block>
void processOneLane(Module& module, AudioContext& context, Signal::BlockRecycler<Block>& outputBlocks)
{
    const size_t frames = context.frameCount();
    double* const output = outputBlocks.take(frames);
    LaneBlocks lane = oneLane(context.frequency, context.gate, output, frames, context.sampleRate);
    // Held until the kernel has read them.
    std::array<std::shared_ptr<const Signal::AudioSignal>, 2> audio{};
    std::array<std::shared_ptr<const Signal::ControlSignal>, 2> control{};
    const auto& inputs = module.getInputs();
    for (size_t n = 0; n < inputs.size() && n < lane.inputs.size(); ++n) {
        if (inputs[n]->getType() == Signal::SignalType::Audio) {
            audio[n] = takeAudio(*inputs[n]);
            lane.inputs[n] = samplesToRead(audio[n].get(), frames, output);
        } else if (inputs[n]->getType() == Signal::SignalType::Control) {
            control[n] = takeControl(*inputs[n]);
            if (control[n] && !control[n]->getValues().empty()) {
                lane.inputs[n] = control[n]->getValues().data();
                lane.controlCount = control[n]->getValues().size();
            }
        }
    }
    Module* const self = &module;
    const double* const sent = Module::processVoices(std::span<Module* const>(&self, 1), lane);
    if (module.getOutputs().empty()) {
        return;
    }
    for (size_t n = 0; n < audio.size(); ++n) {
        if (sent != output && audio[n] && sent == audio[n]->view().data()) {
            module.getOutputs().front()->send(std::const_pointer_cast<Signal::AudioSignal>(audio[n]));
            return;
        }
    }
    module.getOutputs().front()->send(outputBlocks.taken());
}

} // namespace Engine::Core
