/*
 * Forwards the end of a voice graph. In a pass of one graph, the block on "in" is sent on
 * unchanged; when no block arrived, a recycled block is zeroed and sent. In batched voice
 * rendering, the static lane function returns input 0's lanes, or the batch's silence when it has
 * none.
 */
#include "engine/module/InstrumentAudioOutModule.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/IVisitor.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/ModuleType.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Module {

using Core::VoiceKernel;
using Core::voiceKernelFor;

namespace {

// The module type carries this kernel, so the voice batch can render the module across lanes; its
// exporter slot is left empty.
constexpr VoiceKernel kKernel = voiceKernelFor<InstrumentAudioOutModule>(Signal::SignalType::Audio);
constexpr ModuleType kType{"instrument_audio_out", nullptr, &kKernel};

} // namespace

InstrumentAudioOutModule::InstrumentAudioOutModule(std::string moduleName)
{
    name = std::move(moduleName);
    inputs.push_back(std::make_shared<Port::InputPort>("in", Signal::SignalType::Audio));
    outputs.push_back(std::make_shared<Port::OutputPort>("out", Signal::SignalType::Audio));
}

void InstrumentAudioOutModule::process(AudioContext& context)
{
    if (auto block = std::dynamic_pointer_cast<Signal::AudioSignal>(inputs[0]->receive())) {
        outputs[0]->send(std::move(block));
        return;
    }
    const auto frames = context.frameCount();
    // The recycled block may still hold earlier samples, so it is zeroed on every pass that uses
    // it.
    double* silence = silentBlocks.take(frames);
    std::fill(silence, silence + frames, 0.0);
    outputs[0]->send(silentBlocks.taken());
}

const double* InstrumentAudioOutModule::processVoices(std::span<InstrumentAudioOutModule* const>,
                                                      const LaneBlocks& blocks)
{
    return blocks.inputs[0] == nullptr ? blocks.silence : blocks.inputs[0];
}

void InstrumentAudioOutModule::accept(IVisitor& visitor)
{
    visitor.visit(*this, kType);
}

namespace {
const ModuleRegistrar registrar(kType, createModule<InstrumentAudioOutModule>);
} // namespace

} // namespace Engine::Module
