#pragma once

// The process() of a module whose sound is its lane kernel (VoiceKernel): one
// block of the module alone, rendered by that kernel as a batch of one voice
// in the first lane of laneStride(1). A module's process() is then
//
//   void EchoModule::process(AudioContext& context)
//   {
//       processOneLane(*this, context, outputBlocks);
//   }
//
// with `static const double* processVoices(std::span<EchoModule* const>, const LaneBlocks&)`
// and a Signal::BlockRecycler for the blocks it sends.

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "engine/AudioContext.hpp"
#include "engine/core/voice/VoiceKernel.hpp"
#include "engine/module/PortReaders.hpp"
#include "engine/port/InputPort.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/BlockRecycler.hpp"
#include "engine/signal/ControlSignal.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Core {

using Module::samplesToRead;
using Module::takeAudio;
using Module::takeControl;

// The lanes a lone voice's blocks are laid out in for its kernel: two inputs,
// the output and silence, each of laneStride(1) lanes. Kept per thread and
// grown to the longest block seen, so that a block of a size seen before
// allocates nothing; only the first lane of an input is ever written.
class OneLaneBlocks {
public:
    static constexpr size_t kStride = laneStride(1);
    enum Block : size_t { FirstInput = 0, SecondInput = 1, Output = 2, Silence = 3 };

    static OneLaneBlocks& forFrames(size_t frames)
    {
        thread_local OneLaneBlocks blocks;
        if (blocks.capacity < frames * kStride) {
            blocks.capacity = frames * kStride;
            blocks.lanes.assign(4 * blocks.capacity, 0.0);
        }
        return blocks;
    }

    double* block(size_t k) { return lanes.data() + k * capacity; }
    // `count` values, one per frame, into the first lane of input block k.
    const double* spread(size_t k, const double* values, size_t count)
    {
        double* lane = block(k);
        for (size_t i = 0; i < count; ++i) {
            lane[i * kStride] = values[i];
        }
        return lane;
    }
    // The first lane of `frames` frames.
    static void gather(const double* lane, size_t frames, double* values)
    {
        for (size_t i = 0; i < frames; ++i) {
            values[i] = lane[i * kStride];
        }
    }

private:
    std::vector<double> lanes;
    size_t capacity = 0;
};

// The signals a lone module's kernel reads from its first two inputs, held
// until it has read them: an audio input gives the block's samples (padded
// with silence, as samplesToRead does), a control input its values (none
// when it sends none).
struct OneLaneInputs {
    // Only a whole block, which the kernel may pass on as it came.
    std::array<std::shared_ptr<const Signal::AudioSignal>, 2> audio{};
    std::array<std::shared_ptr<const Signal::ControlSignal>, 2> control{};

    // Into `lane`'s inputs; `scratch` holds the block's frames.
    void take(const std::vector<std::shared_ptr<Port::InputPort>>& inputs, OneLaneBlocks& lanes, LaneBlocks& lane,
              double* scratch)
    {
        for (size_t n = 0; n < inputs.size() && n < lane.inputs.size(); ++n) {
            if (inputs[n]->getType() == Signal::SignalType::Audio) {
                audio[n] = takeAudio(*inputs[n]);
                const double* samples = samplesToRead(audio[n].get(), lane.frames, scratch);
                lane.inputs[n] = lanes.spread(n, samples, lane.frames);
                if (samples == scratch) {
                    audio[n].reset();
                }
            } else if (inputs[n]->getType() == Signal::SignalType::Control) {
                control[n] = takeControl(*inputs[n]);
                if (control[n] && !control[n]->getValues().empty()) {
                    const auto& values = control[n]->getValues();
                    lane.controlCount = values.size();
                    lane.inputs[n] = lanes.spread(n, values.data(), std::min(values.size(), lane.frames));
                }
            }
        }
    }
};

// The module's first output sends the block the kernel wrote, or the audio
// signal the kernel passed on as it came.
template <typename Module, typename Block>
void processOneLane(Module& module, AudioContext& context, Signal::BlockRecycler<Block>& outputBlocks)
{
    const size_t frames = context.frameCount();
    double* const output = outputBlocks.take(frames);
    OneLaneBlocks& lanes = OneLaneBlocks::forFrames(frames);
    LaneBlocks lane{&context.frequency,
                    &context.gate,
                    {nullptr, nullptr},
                    0,
                    lanes.block(OneLaneBlocks::Silence),
                    lanes.block(OneLaneBlocks::Output),
                    frames,
                    OneLaneBlocks::kStride,
                    context.sampleRate};
    OneLaneInputs inputs;
    inputs.take(module.getInputs(), lanes, lane, output);
    Module* const self = &module;
    const double* const sent = Module::processVoices(std::span<Module* const>(&self, 1), lane);
    if (module.getOutputs().empty()) {
        return;
    }
    for (size_t n = 0; n < inputs.audio.size(); ++n) {
        if (inputs.audio[n] && sent == lane.inputs[n]) {
            module.getOutputs().front()->send(std::const_pointer_cast<Signal::AudioSignal>(inputs.audio[n]));
            return;
        }
    }
    OneLaneBlocks::gather(sent, frames, output);
    module.getOutputs().front()->send(outputBlocks.taken());
}

} // namespace Engine::Core
