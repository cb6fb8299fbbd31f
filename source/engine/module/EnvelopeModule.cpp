#include "engine/module/EnvelopeModule.hpp"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/ExportedParameter.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/signal/ControlSignal.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Module {

namespace {

constexpr VoiceKernel kKernel = voiceKernelFor<EnvelopeModule>(Signal::SignalType::Control);
constexpr ModuleType kType{"envelope", exportEnvelopeShape, &kKernel};

} // namespace

EnvelopeModule::EnvelopeModule() : EnvelopeModule("EnvelopeModule") {}

EnvelopeModule::EnvelopeModule(std::string moduleName) : shape(0.0, 1.0, 0.0, 0.0)
{
    params = shape.list();
    name = std::move(moduleName);
    outputs.push_back(std::make_shared<Port::OutputPort>("out", Signal::SignalType::Control));
}

IModule* EnvelopeModule::clone() const
{
    return new EnvelopeModule(*this);
}

void EnvelopeModule::process(AudioContext& context)
{
    const auto frames = context.frameCount();
    EnvelopeModule* const self = this;
    processVoices(std::span<EnvelopeModule* const>(&self, 1),
                  oneLane(context.frequency, context.gate, outputBlocks.take(frames), frames, context.sampleRate));
    outputs.front()->send(outputBlocks.taken());
}

const double* EnvelopeModule::processVoices(std::span<EnvelopeModule* const> voices, const LaneBlocks& blocks)
{
    const double secondsPerSample = 1.0 / blocks.sampleRate;
    for (size_t v = 0; v < voices.size(); ++v) {
        EnvelopeModule& voice = *voices[v];
        voice.followGate(blocks.gates[v]);
        for (size_t i = 0; i < blocks.frames; ++i) {
            voice.advance(secondsPerSample);
            blocks.output[i * blocks.stride + v] = voice.level;
        }
    }
    return blocks.output;
}

void EnvelopeModule::followGate(bool gate)
{
    if (gate && stage == Idle) {
        stage = Attack;
        time = 0.0;
    } else if (!gate && (stage == Attack || stage == Decay || stage == Sustain)) {
        stage = Release;
        releaseLevel = level;
        time = 0.0;
    }
}

void EnvelopeModule::advance(double secondsPerSample)
{
    time += secondsPerSample;
    switch (stage) {
    case Attack:
        level = shape.attack->value > 0.0 ? time / shape.attack->value : 1.0;
        if (level >= 1.0) {
            level = 1.0;
            stage = Decay;
            time = 0.0;
        }
        break;
    case Decay: {
        const double sustainLevel = shape.sustain->value;
        level = shape.decay->value > 0.0 ? 1.0 - (time / shape.decay->value) * (1.0 - sustainLevel) : sustainLevel;
        if (sustainLevel >= level) {
            level = sustainLevel;
            stage = Sustain;
        }
        break;
    }
    case Sustain:
        level = shape.sustain->value;
        break;
    case Release:
        level = shape.release->value > 0.0 ? (1.0 - time / shape.release->value) * releaseLevel : 0.0;
        if (level <= 0.0) {
            level = 0.0;
            stage = Idle;
        }
        break;
    case Idle:
        level = 0.0;
        break;
    }
}

void EnvelopeModule::subscribe()
{
    subscribeWhileAlive("get_module_info", &EnvelopeModule::onGetModuleInfo);
    subscribeWhileAlive("set_param", &EnvelopeModule::onSetParam);
}

void EnvelopeModule::onGetModuleInfo(const nlohmann::json& data)
{
    if (!isAddressedTo(data, getName())) {
        return;
    }
    dispatcher->send(moduleInfoReply(getName(), shape.values()));
}

void EnvelopeModule::onSetParam(const nlohmann::json& data)
{
    if (!isAddressedTo(data, getName())) {
        return;
    }
    shape.setFrom(data, "parameters");
}

void EnvelopeModule::accept(IVisitor& visitor)
{
    visitor.visit(*this, kType);
}

EnvelopeModule::Stage EnvelopeModule::getStage() const
{
    return stage;
}

double EnvelopeModule::getLevel() const
{
    return level;
}

} // namespace Engine::Module

namespace {
const ModuleRegistrar registrar(Engine::Module::kType, [](std::string name) {
    return std::make_shared<Engine::Module::EnvelopeModule>(std::move(name));
});
} // namespace
