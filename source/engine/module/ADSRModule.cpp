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

double ADSRModule::heldLevel(double sustain) const
{
    return stage == Sustain ? sustain : 0.0;
}

bool ADSRModule::silentVoices(std::span<ADSRModule* const> voices, const LaneBlocks& blocks)
{
    if (voices.empty()) {
        return false;
    }
    // Only the sustain level counts: the segments' coefficients would cost
    // logarithms and exponentials at every block this is asked.
    const double sustain = voices.front()->shape.sustain->value;
    for (size_t v = 0; v < voices.size(); ++v) {
        if (!voices[v]->holdsLevel(blocks.gates[v]) || !(voices[v]->heldLevel(sustain) == 0.0)) {
            return false;
        }
    }
    return true;
}

namespace {

// Each lane's run state, one value per lane; the lanes past the voices stay
// idle, silent and ungated.
struct LaneStates {
    std::array<ADSRModule::Stage, kMaxVoiceLanes> stages;
    std::array<double, kMaxVoiceLanes> levels{};
    std::array<bool, kMaxVoiceLanes> gates{};

    LaneStates() { stages.fill(ADSRModule::Idle); }
};

// One sample of one lane: the stage follows the gate, then the level steps
// along its segment.
[[gnu::always_inline]] inline void stepLevel(const ADSRModule::Segments& segments, bool gate, ADSRModule::Stage& stage,
                                             double& level)
{
    using Stage = ADSRModule::Stage;
    if (gate && stage == Stage::Idle) {
        stage = Stage::Attack;
    } else if (!gate && (stage == Stage::Attack || stage == Stage::Decay || stage == Stage::Sustain)) {
        stage = Stage::Release;
    }
    switch (stage) {
    case Stage::Attack:
        level = segments.attack <= 0.0 ? 1.0 : (level - kAttackTarget) * segments.attackFactor + kAttackTarget;
        if (level >= 1.0) {
            level = 1.0;
            stage = Stage::Decay;
        }
        break;
    case Stage::Decay: {
        const double target = segments.sustain - kOvershoot;
        level = segments.decay <= 0.0 ? segments.sustain : (level - target) * segments.decayFactor + target;
        if (level <= segments.sustain) {
            level = segments.sustain;
            stage = Stage::Sustain;
        }
        break;
    }
    case Stage::Sustain:
        level = segments.sustain;
        break;
    case Stage::Release:
        level = segments.release <= 0.0 ? 0.0 : (level + kOvershoot) * segments.releaseFactor - kOvershoot;
        if (level <= kSilence) {
            level = 0.0;
            stage = Stage::Idle;
        }
        break;
    case Stage::Idle:
        level = 0.0;
        break;
    }
}

// The input times the level, sample by sample, the lanes' envelopes stepping
// side by side, frame by frame, so that their recursions overlap: written
// once for one lane and for many. Stage and level live in registers.
template <size_t Lanes>
[[gnu::always_inline]] inline void envelopeLanes(const ADSRModule::Segments& segments, LaneStates& states,
                                                 const double* input, double* output, size_t frames)
{
    std::array<ADSRModule::Stage, Lanes> stages{};
    std::array<double, Lanes> levels{};
    std::copy_n(states.stages.begin(), Lanes, stages.begin());
    std::copy_n(states.levels.begin(), Lanes, levels.begin());
    for (size_t i = 0; i < frames; ++i) {
        for (size_t v = 0; v < Lanes; ++v) {
            stepLevel(segments, states.gates[v], stages[v], levels[v]);
            output[i * Lanes + v] = input[i * Lanes + v] * levels[v];
        }
    }
    std::copy_n(stages.begin(), Lanes, states.stages.begin());
    std::copy_n(levels.begin(), Lanes, states.levels.begin());
}

// The input times levels that hold for the block.
template <size_t Lanes>
[[gnu::always_inline]] inline void scaleLanes(const LaneStates& states, const double* input, double* output,
                                              size_t frames)
{
    std::array<double, Lanes> levels{};
    std::copy_n(states.levels.begin(), Lanes, levels.begin());
    for (size_t i = 0; i < frames; ++i) {
        for (size_t v = 0; v < Lanes; ++v) {
            output[i * Lanes + v] = input[i * Lanes + v] * levels[v];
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
        states.levels[v] = holds ? voice.heldLevel(segments.sustain) : voice.level;
        states.gates[v] = blocks.gates[v];
    }
    forLaneCount(
        stride, [&]<size_t Lanes>() __attribute__((always_inline)) {
            if (allHold) {
                scaleLanes<Lanes>(states, input, output, frames);
            } else {
                envelopeLanes<Lanes>(segments, states, input, output, frames);
            }
        });
    for (size_t v = 0; v < count; ++v) {
        voices[v]->stage = states.stages[v];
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
