#include "engine/module/ADSRModule.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "common/Events.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/EnvelopeParameters.hpp"
#include "engine/module/LaneKernels.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/OneLaneProcess.hpp"
#include "engine/module/VoiceLanes.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"
#include "engine/util/VectorKernel.hpp"

namespace Engine::Module {

namespace {

// The segments aim this far beyond their end values.
constexpr double kOvershoot = 0.001;
constexpr double kAttackTarget = 1.0 + kOvershoot;
// Below this a release has ended.
constexpr double kSilence = 0.0001;
// (1 + 0.001) / 0.001 as double arithmetic gives it: 1000.9999999999999, not 1001.
const double kTimeConstantRatio = (1.0 + kOvershoot) / kOvershoot;

// Per-sample factor of a segment lasting `seconds`; 0 for an instant one.
double segmentCoefficient(double seconds, int sampleRate)
{
    if (seconds <= 0.0) {
        return 0.0;
    }
    return std::exp(-std::log(kTimeConstantRatio) / (seconds * sampleRate));
}

constexpr VoiceKernel kKernel = voiceKernelFor<ADSRModule>(Signal::SignalType::Audio);
constexpr ModuleType kType{"adsr", exportEnvelopeShape, &kKernel};

} // namespace

ADSRModule::ADSRModule(std::string moduleName) : shape(0.1, 0.1, 0.5, 0.5), stage(Idle), level(0.0)
{
    params = shape.list();
    name = std::move(moduleName);
    outputs.push_back(std::make_shared<Port::OutputPort>("out", Signal::SignalType::Audio));
    inputs.push_back(std::make_shared<Port::InputPort>("in", Signal::SignalType::Audio));
}

IModule* ADSRModule::clone() const
{
    auto* copy = new ADSRModule(*this);
    copy->stage = Idle;
    copy->level = 0.0;
    return copy;
}

void ADSRModule::process(AudioContext& context)
{
    processOneLane(*this, context, outputBlocks);
}

ADSRModule::Segments ADSRModule::segmentsFor(const ADSRModule& shared, int sampleRate)
{
    return Segments{shared.shape.attack->value,
                    shared.shape.decay->value,
                    shared.shape.sustain->value,
                    shared.shape.release->value,
                    segmentCoefficient(shared.shape.attack->value, sampleRate),
                    segmentCoefficient(shared.shape.decay->value, sampleRate),
                    segmentCoefficient(shared.shape.release->value, sampleRate)};
}

bool ADSRModule::holdsLevel(bool gate) const
{
    return gate ? stage == Sustain : stage == Idle;
}

namespace {

// Each lane's run state as the kernel loads it, one value per lane; the
// stage is kept as a double so that it steps in the same lanes as the level.
// The lanes past the voices stay idle, silent and ungated.
struct LaneStates {
    std::array<double, kMaxVoiceLanes> stages;
    std::array<double, kMaxVoiceLanes> levels{};
    std::array<double, kMaxVoiceLanes> gates{}; // 1 while a lane's gate is on, else 0

    LaneStates() { stages.fill(ADSRModule::Idle); }
};

// The input times the level, sample by sample, every lane's level stepping
// along its segment after its stage has followed its gate: the envelope,
// written once for one lane and for lanes side by side.
template <typename Lane, size_t Vectors>
[[gnu::always_inline]] inline void envelopeLanes(const ADSRModule::Segments& segments, LaneStates& states,
                                                 const double* input, double* output, size_t frames)
{
    constexpr size_t kWidth = kLanesIn<Lane>;
    constexpr size_t kLanes = Vectors * kWidth;
    const Lane zero{};
    const Lane one = 1.0 - zero;
    const Lane sustain = segments.sustain - zero;
    const Lane attack = static_cast<double>(ADSRModule::Attack) - zero;
    const Lane decay = static_cast<double>(ADSRModule::Decay) - zero;
    const Lane sustaining = static_cast<double>(ADSRModule::Sustain) - zero;
    const Lane release = static_cast<double>(ADSRModule::Release) - zero;
    const Lane idle = static_cast<double>(ADSRModule::Idle) - zero;
    const double decayTarget = segments.sustain - kOvershoot;
    Lane stage[Vectors];
    Lane level[Vectors];
    Lane gate[Vectors];
    for (size_t k = 0; k < Vectors; ++k) {
        loadLanes(stage[k], states.stages.data() + k * kWidth);
        loadLanes(level[k], states.levels.data() + k * kWidth);
        loadLanes(gate[k], states.gates.data() + k * kWidth);
    }
    for (size_t i = 0; i < frames; ++i) {
        for (size_t k = 0; k < Vectors; ++k) {
            const auto on = gate[k] != zero;
            const auto off = gate[k] == zero;
            stage[k] = (on & (stage[k] == idle)) ? attack : stage[k];
            stage[k] = (off & (stage[k] < release)) ? release : stage[k];
            const Lane attacked
                = segments.attack <= 0.0 ? one : (level[k] - kAttackTarget) * segments.attackFactor + kAttackTarget;
            const Lane decayed
                = segments.decay <= 0.0 ? sustain : (level[k] - decayTarget) * segments.decayFactor + decayTarget;
            const Lane released
                = segments.release <= 0.0 ? zero : (level[k] + kOvershoot) * segments.releaseFactor - kOvershoot;
            const auto inAttack = stage[k] == attack;
            const auto inDecay = stage[k] == decay;
            const auto inRelease = stage[k] == release;
            Lane next = stage[k] == sustaining ? sustain : zero;
            next = inRelease ? released : next;
            next = inDecay ? decayed : next;
            next = inAttack ? attacked : next;
            const auto attackEnds = inAttack & (next >= one);
            const auto decayEnds = inDecay & (next <= sustain);
            const auto releaseEnds = inRelease & (next <= kSilence);
            level[k] = attackEnds ? one : decayEnds ? sustain : releaseEnds ? zero : next;
            stage[k] = attackEnds ? decay : decayEnds ? sustaining : releaseEnds ? idle : stage[k];

            const size_t at = i * kLanes + k * kWidth;
            Lane sample;
            loadLanes(sample, input + at);
            sample = sample * level[k];
            storeLanes(output + at, sample);
        }
    }
    for (size_t k = 0; k < Vectors; ++k) {
        storeLanes(states.stages.data() + k * kWidth, stage[k]);
        storeLanes(states.levels.data() + k * kWidth, level[k]);
    }
}

// The input times levels that hold for the block.
template <typename Lane, size_t Vectors>
[[gnu::always_inline]] inline void scaleLanes(const LaneStates& states, const double* input, double* output,
                                              size_t frames)
{
    constexpr size_t kWidth = kLanesIn<Lane>;
    constexpr size_t kLanes = Vectors * kWidth;
    Lane level[Vectors];
    for (size_t k = 0; k < Vectors; ++k) {
        loadLanes(level[k], states.levels.data() + k * kWidth);
    }
    for (size_t i = 0; i < frames; ++i) {
        for (size_t k = 0; k < Vectors; ++k) {
            const size_t at = i * kLanes + k * kWidth;
            Lane sample;
            loadLanes(sample, input + at);
            sample = sample * level[k];
            storeLanes(output + at, sample);
        }
    }
}

} // namespace

QV_VECTOR_KERNEL
const double* ADSRModule::processVoices(std::span<ADSRModule* const> voices, const LaneBlocks& blocks)
{
    const size_t count = voices.size();
    const size_t stride = blocks.stride;
    const size_t frames = blocks.frames;
    const double* const input = blocks.inputs[0] == nullptr ? blocks.silence : blocks.inputs[0];
    double* const output = blocks.output;
    if (count == 0 || count > stride || frames == 0) {
        return output;
    }
    const Segments segments = segmentsFor(*voices.front(), blocks.sampleRate);
    LaneStates states;
    // A held sustain and a finished release keep their level to the end of
    // the block, the gate being one value for it.
    bool allHold = true;
    for (size_t v = 0; v < count; ++v) {
        const ADSRModule& voice = *voices[v];
        const bool holds = voice.holdsLevel(blocks.gates[v]);
        allHold = allHold && holds;
        states.stages[v] = voice.stage;
        states.levels[v] = holds ? (voice.stage == Sustain ? segments.sustain : 0.0) : voice.level;
        states.gates[v] = blocks.gates[v] ? 1.0 : 0.0;
    }
    forLaneStride(
        stride, [&]<typename Lane, size_t Vectors>() __attribute__((always_inline)) {
            if (allHold) {
                scaleLanes<Lane, Vectors>(states, input, output, frames);
            } else {
                envelopeLanes<Lane, Vectors>(segments, states, input, output, frames);
            }
        });
    for (size_t v = 0; v < count; ++v) {
        voices[v]->stage = static_cast<Stage>(states.stages[v]);
        voices[v]->level = states.levels[v];
    }
    return output;
}

void ADSRModule::subscribe()
{
    subscribeWhileAlive("get_module_info", &ADSRModule::onGetModuleInfo);
    subscribeWhileAlive(Events::ModuleUpdated, &ADSRModule::onModuleUpdated);
}

void ADSRModule::onGetModuleInfo(const nlohmann::json& data)
{
    if (!isAddressedTo(data, getName())) {
        return;
    }
    dispatcher->send(moduleInfoReply(getName(), shape.values()));
}

void ADSRModule::onModuleUpdated(const nlohmann::json& data)
{
    if (!isUpdateFor(data, getName())) {
        return;
    }
    shape.setFrom(data, "value");
}

void ADSRModule::accept(IVisitor& visitor)
{
    visitor.visit(*this, kType);
}

ADSRModule::Stage ADSRModule::getStage() const
{
    return stage;
}

double ADSRModule::getLevel() const
{
    return level;
}

} // namespace Engine::Module

namespace {
const ModuleRegistrar registrar(Engine::Module::kType, [](std::string name) {
    return std::make_shared<Engine::Module::ADSRModule>(std::move(name));
});
} // namespace
