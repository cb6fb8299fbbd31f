#include "engine/module/EnvelopeModule.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/ExportedParameter.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/OneLaneProcess.hpp"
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
    processOneLane(*this, context, outputBlocks);
}

const double* EnvelopeModule::processVoices(std::span<EnvelopeModule* const> voices, const LaneBlocks& blocks)
{
    const double secondsPerSample = 1.0 / blocks.sampleRate;
    const size_t count = std::min(voices.size(), kMaxVoiceLanes);
    // Each voice runs until its level holds; the held levels are then written
    // frame by frame, which keeps the writes to the block in order.
    std::array<size_t, kMaxVoiceLanes> heldFrom{};
    std::array<double, kMaxVoiceLanes> held{};
    for (size_t v = 0; v < count; ++v) {
        EnvelopeModule& voice = *voices[v];
        voice.followGate(blocks.gates[v]);
        heldFrom[v] = voice.run(secondsPerSample, blocks.output + v, blocks.frames, blocks.stride);
        held[v] = voice.level;
    }
    for (size_t i = 0; i < blocks.frames; ++i) {
        double* frame = blocks.output + i * blocks.stride;
        for (size_t v = 0; v < count; ++v) {
            frame[v] = i >= heldFrom[v] ? held[v] : frame[v];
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

size_t EnvelopeModule::run(double secondsPerSample, double* output, size_t count, size_t stride)
{
    // The parameters hold still for the block; the run state lives in
    // registers for the loop.
    const double attack = shape.attack->value;
    const double decay = shape.decay->value;
    const double sustain = shape.sustain->value;
    const double release = shape.release->value;
    Stage current = stage;
    double value = level;
    double elapsed = time;
    size_t i = 0;
    for (; i < count; ++i) {
        if (current == Sustain || current == Idle) {
            // The gate is one value for the block, so the level holds to its
            // end. The segment time is set again before it is next read.
            value = current == Sustain ? sustain : 0.0;
            break;
        }
        elapsed += secondsPerSample;
        switch (current) {
        case Attack:
            value = attack > 0.0 ? elapsed / attack : 1.0;
            if (value >= 1.0) {
                value = 1.0;
                current = Decay;
                elapsed = 0.0;
            }
            break;
        case Decay:
            value = decay > 0.0 ? 1.0 - (elapsed / decay) * (1.0 - sustain) : sustain;
            if (sustain >= value) {
                value = sustain;
                current = Sustain;
            }
            break;
        case Release:
            value = release > 0.0 ? (1.0 - elapsed / release) * releaseLevel : 0.0;
            if (value <= 0.0) {
                value = 0.0;
                current = Idle;
            }
            break;
        case Sustain:
        case Idle:
            break;
        }
        output[i * stride] = value;
    }
    stage = current;
    level = value;
    time = elapsed;
    return i;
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
