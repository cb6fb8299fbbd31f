#include "engine/module/EnvelopeModule.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/ExportedParameter.hpp"
#include "engine/module/LaneKernels.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/OneLaneProcess.hpp"
#include "engine/signal/ControlSignal.hpp"
#include "engine/signal/SignalType.hpp"
#include "engine/util/VectorKernel.hpp"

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

namespace {

// Each lane's run state, one value per lane; the lanes past the voices stay
// idle at 0.
struct LaneStates {
    std::array<EnvelopeModule::Stage, kMaxVoiceLanes> stages;
    std::array<double, kMaxVoiceLanes> levels{};
    std::array<double, kMaxVoiceLanes> times{};
    std::array<double, kMaxVoiceLanes> releaseLevels{};

    LaneStates() { stages.fill(EnvelopeModule::Idle); }
};

// The parameters, fixed for the block.
struct Shape {
    double attack; // seconds
    double decay;
    double sustain; // level
    double release;
};

// One sample of one lane along its segment. The level holds in the sustain
// and once idle, the gate being one value for the block, and the segment
// time then stands still: it is set again before it is next read.
[[gnu::always_inline]] inline void stepLevel(const Shape& shape, double secondsPerSample, EnvelopeModule::Stage& stage,
                                             double& level, double& elapsed, double releaseLevel)
{
    using Stage = EnvelopeModule::Stage;
    if (stage == Stage::Sustain || stage == Stage::Idle) {
        level = stage == Stage::Sustain ? shape.sustain : 0.0;
        return;
    }
    elapsed += secondsPerSample;
    switch (stage) {
    case Stage::Attack:
        level = shape.attack > 0.0 ? elapsed / shape.attack : 1.0;
        if (level >= 1.0) {
            level = 1.0;
            stage = Stage::Decay;
            elapsed = 0.0;
        }
        break;
    case Stage::Decay:
        level = shape.decay > 0.0 ? 1.0 - (elapsed / shape.decay) * (1.0 - shape.sustain) : shape.sustain;
        if (shape.sustain >= level) {
            level = shape.sustain;
            stage = Stage::Sustain;
        }
        break;
    case Stage::Release:
        level = shape.release > 0.0 ? (1.0 - elapsed / shape.release) * releaseLevel : 0.0;
        if (level <= 0.0) {
            level = 0.0;
            stage = Stage::Idle;
        }
        break;
    case Stage::Sustain:
    case Stage::Idle:
        break;
    }
}

// The block's levels, the lanes' curves stepping side by side, frame by
// frame: written once for one lane and for many.
template <size_t Lanes>
[[gnu::always_inline]] inline void curveLanes(const Shape& shape, double secondsPerSample, LaneStates& states,
                                              double* output, size_t frames)
{
    std::array<EnvelopeModule::Stage, Lanes> stages{};
    std::array<double, Lanes> levels{};
    std::array<double, Lanes> times{};
    std::copy_n(states.stages.begin(), Lanes, stages.begin());
    std::copy_n(states.levels.begin(), Lanes, levels.begin());
    std::copy_n(states.times.begin(), Lanes, times.begin());
    for (size_t i = 0; i < frames; ++i) {
        for (size_t v = 0; v < Lanes; ++v) {
            stepLevel(shape, secondsPerSample, stages[v], levels[v], times[v], states.releaseLevels[v]);
            output[i * Lanes + v] = levels[v];
        }
    }
    std::copy_n(stages.begin(), Lanes, states.stages.begin());
    std::copy_n(levels.begin(), Lanes, states.levels.begin());
    std::copy_n(times.begin(), Lanes, states.times.begin());
}

// Levels that hold for the block.
template <size_t Lanes>
[[gnu::always_inline]] inline void holdLanes(const LaneStates& states, double* output, size_t frames)
{
    std::array<double, Lanes> levels{};
    std::copy_n(states.levels.begin(), Lanes, levels.begin());
    for (size_t i = 0; i < frames; ++i) {
        std::copy_n(levels.begin(), Lanes, output + i * Lanes);
    }
}

} // namespace

QV_VECTOR_KERNEL
const double* EnvelopeModule::processVoices(std::span<EnvelopeModule* const> voices, const LaneBlocks& blocks)
{
    const size_t count = voices.size();
    const size_t frames = blocks.frames;
    if (count == 0 || count > blocks.stride) {
        return blocks.output;
    }
    const EnvelopeModule& shared = *voices.front();
    const Shape shape{shared.shape.attack->value, shared.shape.decay->value, shared.shape.sustain->value,
                      shared.shape.release->value};
    LaneStates states;
    bool allHold = true;
    for (size_t v = 0; v < count; ++v) {
        EnvelopeModule& voice = *voices[v];
        voice.followGate(blocks.gates[v]);
        const bool holds = voice.stage == Sustain || voice.stage == Idle;
        allHold = allHold && holds;
        states.stages[v] = voice.stage;
        states.levels[v] = holds ? (voice.stage == Sustain ? shape.sustain : 0.0) : voice.level;
        states.times[v] = voice.time;
        states.releaseLevels[v] = voice.releaseLevel;
    }
    const double secondsPerSample = 1.0 / blocks.sampleRate;
    forLaneCount(
        blocks.stride, [&]<size_t Lanes>() __attribute__((always_inline)) {
            if (allHold) {
                holdLanes<Lanes>(states, blocks.output, frames);
            } else {
                curveLanes<Lanes>(shape, secondsPerSample, states, blocks.output, frames);
            }
        });
    for (size_t v = 0; v < count; ++v) {
        EnvelopeModule& voice = *voices[v];
        voice.stage = states.stages[v];
        voice.level = states.levels[v];
        voice.time = states.times[v];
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
