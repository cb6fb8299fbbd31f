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

// Each lane's run state as the kernel loads it, one value per lane; the
// stage is kept as a double so that it steps in the same lanes as the level.
// The lanes past the voices stay idle at 0.
struct LaneStates {
    std::array<double, kMaxVoiceLanes> stages{};
    std::array<double, kMaxVoiceLanes> levels{};
    std::array<double, kMaxVoiceLanes> times{};
    std::array<double, kMaxVoiceLanes> releaseLevels{};
};

// The parameters, fixed for the block.
struct Shape {
    double attack; // seconds
    double decay;
    double sustain; // level
    double release;
};

// The block's levels, every lane stepping along its segment while it is in
// one and holding its level in the sustain and once idle, as the gate is one
// value for the block: the curve, written once for one lane and for lanes
// side by side. A held lane's segment time stands still; it is set again
// before it is next read.
template <typename Lane, size_t Vectors>
[[gnu::always_inline]] inline void curveLanes(const Shape& shape, double secondsPerSample, LaneStates& states,
                                              double* output, size_t frames)
{
    constexpr size_t kWidth = kLanesIn<Lane>;
    constexpr size_t kLanes = Vectors * kWidth;
    const Lane zero{};
    const Lane one = 1.0 - zero;
    const Lane sustain = shape.sustain - zero;
    const Lane attack = static_cast<double>(EnvelopeModule::Attack) - zero;
    const Lane decay = static_cast<double>(EnvelopeModule::Decay) - zero;
    const Lane sustaining = static_cast<double>(EnvelopeModule::Sustain) - zero;
    const Lane release = static_cast<double>(EnvelopeModule::Release) - zero;
    const Lane idle = static_cast<double>(EnvelopeModule::Idle) - zero;
    Lane stage[Vectors];
    Lane level[Vectors];
    Lane elapsed[Vectors];
    Lane releaseLevel[Vectors];
    for (size_t k = 0; k < Vectors; ++k) {
        loadLanes(stage[k], states.stages.data() + k * kWidth);
        loadLanes(level[k], states.levels.data() + k * kWidth);
        loadLanes(elapsed[k], states.times.data() + k * kWidth);
        loadLanes(releaseLevel[k], states.releaseLevels.data() + k * kWidth);
    }
    for (size_t i = 0; i < frames; ++i) {
        for (size_t k = 0; k < Vectors; ++k) {
            const auto inAttack = stage[k] == attack;
            const auto inDecay = stage[k] == decay;
            const auto inRelease = stage[k] == release;
            elapsed[k] = (inAttack | inDecay | inRelease) ? elapsed[k] + secondsPerSample : elapsed[k];
            const Lane attacked = shape.attack > 0.0 ? elapsed[k] / shape.attack : one;
            const Lane decayed = shape.decay > 0.0 ? 1.0 - (elapsed[k] / shape.decay) * (1.0 - shape.sustain) : sustain;
            const Lane released = shape.release > 0.0 ? (1.0 - elapsed[k] / shape.release) * releaseLevel[k] : zero;
            Lane next = stage[k] == sustaining ? sustain : zero;
            next = inRelease ? released : next;
            next = inDecay ? decayed : next;
            next = inAttack ? attacked : next;
            const auto attackEnds = inAttack & (next >= one);
            const auto decayEnds = inDecay & (sustain >= next);
            const auto releaseEnds = inRelease & (next <= zero);
            level[k] = attackEnds ? one : decayEnds ? sustain : releaseEnds ? zero : next;
            stage[k] = attackEnds ? decay : decayEnds ? sustaining : releaseEnds ? idle : stage[k];
            elapsed[k] = attackEnds ? zero : elapsed[k];
            storeLanes(output + i * kLanes + k * kWidth, level[k]);
        }
    }
    for (size_t k = 0; k < Vectors; ++k) {
        storeLanes(states.stages.data() + k * kWidth, stage[k]);
        storeLanes(states.levels.data() + k * kWidth, level[k]);
        storeLanes(states.times.data() + k * kWidth, elapsed[k]);
    }
}

// Levels that hold for the block.
template <typename Lane, size_t Vectors>
[[gnu::always_inline]] inline void holdLanes(const LaneStates& states, double* output, size_t frames)
{
    constexpr size_t kWidth = kLanesIn<Lane>;
    constexpr size_t kLanes = Vectors * kWidth;
    Lane level[Vectors];
    for (size_t k = 0; k < Vectors; ++k) {
        loadLanes(level[k], states.levels.data() + k * kWidth);
    }
    for (size_t i = 0; i < frames; ++i) {
        for (size_t k = 0; k < Vectors; ++k) {
            storeLanes(output + i * kLanes + k * kWidth, level[k]);
        }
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
    states.stages.fill(Idle);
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
    forLaneStride(
        blocks.stride, [&]<typename Lane, size_t Vectors>() __attribute__((always_inline)) {
            if (allHold) {
                holdLanes<Lane, Vectors>(states, blocks.output, frames);
            } else {
                curveLanes<Lane, Vectors>(shape, secondsPerSample, states, blocks.output, frames);
            }
        });
    for (size_t v = 0; v < count; ++v) {
        EnvelopeModule& voice = *voices[v];
        voice.stage = static_cast<Stage>(states.stages[v]);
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
