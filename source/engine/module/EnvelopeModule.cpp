#include "engine/module/EnvelopeModule.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "engine/IVisitor.hpp"
#include "engine/core/voice/LaneKernels.hpp"
#include "engine/core/voice/OneLaneProcess.hpp"
#include "engine/module/ExportedParameter.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/signal/ControlSignal.hpp"
#include "engine/signal/SignalType.hpp"
#include "engine/util/VectorKernel.hpp"

namespace Engine::Module {

using namespace Core;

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

// The parameters, fixed for the block, and the segments' inverse lengths.
struct Shape {
    double attack; // seconds
    double decay;
    double sustain; // level
    double release;
    double perAttack;
    double perDecay;
    double perRelease;
};

// The run state of lanes side by side, the stage as its code.
template <typename Lane> struct CurveLanes {
    Lane stage;
    Lane level;
    Lane time; // seconds into the current segment
    Lane releaseLevel;
};

// One sample of every lane along its segment, the stages chosen by masks.
// The segment time stands still in the sustain and once idle; it is set
// again before it is next read.
template <typename Lane>
[[gnu::always_inline]] inline void stepLevels(const Shape& shape, double secondsPerSample, CurveLanes<Lane>& lanes)
{
    using Stage = EnvelopeModule::Stage;
    const auto attack = lanes.stage == Lane(Stage::Attack);
    const auto decay = lanes.stage == Lane(Stage::Decay);
    const auto release = lanes.stage == Lane(Stage::Release);
    const Lane elapsed = lanes.time + secondsPerSample;
    lanes.time = Util::select(attack | decay | release, elapsed, lanes.time);
    // A segment ends where its time reaches its length, as the division's
    // fraction reaches 1; the fraction itself comes from the inverse length.
    const Lane length
        = Util::select(attack, Lane(shape.attack), Util::select(decay, Lane(shape.decay), Lane(shape.release)));
    const Lane fraction = elapsed
        * Util::select(attack, Lane(shape.perAttack),
                       Util::select(decay, Lane(shape.perDecay), Lane(shape.perRelease)));
    const auto reached = ~(elapsed < length);
    const Lane sustain = shape.sustain;
    const Lane attackLevel = shape.attack > 0.0 ? fraction : Lane(1.0);
    const Lane decayLevel = shape.decay > 0.0 ? 1.0 - fraction * (1.0 - shape.sustain) : sustain;
    const Lane releaseLevel = shape.release > 0.0 ? (1.0 - fraction) * lanes.releaseLevel : Lane(0.0);
    const Lane held = Util::select(lanes.stage == Lane(Stage::Sustain), sustain, Lane(0.0));
    const Lane level
        = Util::select(attack, attackLevel, Util::select(decay, decayLevel, Util::select(release, releaseLevel, held)));
    const auto attackDone = attack & reached;
    const auto decayDone = decay & (level <= sustain);
    const auto releaseDone = release & (reached | (lanes.releaseLevel <= 0.0));
    lanes.level = level;
    // Rare, and off the path from one sample to the next.
    if (Util::anyLane(attackDone | decayDone | releaseDone)) [[unlikely]] {
        lanes.level = Util::select(attackDone, Lane(1.0),
                                   Util::select(decayDone, sustain, Util::select(releaseDone, Lane(0.0), level)));
        lanes.stage = Util::select(attackDone, Lane(Stage::Decay),
                                   Util::select(decayDone, Lane(Stage::Sustain),
                                                Util::select(releaseDone, Lane(Stage::Idle), lanes.stage)));
        lanes.time = Util::select(attackDone, Lane(0.0), lanes.time);
    }
}

// Each lane's run state, one value per lane; the lanes past the voices stay
// idle at 0.
struct LaneStates {
    std::array<double, kMaxVoiceLanes> stages{};
    std::array<double, kMaxVoiceLanes> levels{};
    std::array<double, kMaxVoiceLanes> times{};
    std::array<double, kMaxVoiceLanes> releaseLevels{};
};

// The block's levels, the groups of lanes stepping side by side, frame by
// frame, so that their steps overlap; levels that hold for the block where
// every lane holds.
template <typename Lane>
[[gnu::always_inline]] inline void curveLanes(const Shape& shape, double secondsPerSample, bool allHold,
                                              LaneStates& states, double* output, size_t frames, size_t stride)
{
    constexpr size_t kWidth = kLanesIn<Lane>;
    const LaneGroups<Lane> groups(stride);
    CurveLanes<Lane> lanes[kMostLaneGroups<Lane>]{};
    groups.each([&](size_t g) __attribute__((always_inline)) {
        const size_t first = g * kWidth;
        lanes[g] = {loadLanes<Lane>(&states.stages[first]), loadLanes<Lane>(&states.levels[first]),
                    loadLanes<Lane>(&states.times[first]), loadLanes<Lane>(&states.releaseLevels[first])};
    });
    for (size_t i = 0; i < frames; ++i) {
        groups.each([&](size_t g) __attribute__((always_inline)) {
            if (!allHold) {
                stepLevels(shape, secondsPerSample, lanes[g]);
            }
            storeLanes(output + i * stride + g * kWidth, lanes[g].level);
        });
    }
    groups.each([&](size_t g) __attribute__((always_inline)) {
        const size_t first = g * kWidth;
        storeLanes(&states.stages[first], lanes[g].stage);
        storeLanes(&states.levels[first], lanes[g].level);
        storeLanes(&states.times[first], lanes[g].time);
    });
}

} // namespace

const double* EnvelopeModule::processVoices(std::span<EnvelopeModule* const> voices, const LaneBlocks& blocks)
{
    const size_t count = voices.size();
    if (count == 0 || count > blocks.stride) {
        return blocks.output;
    }
    const EnvelopeModule& shared = *voices.front();
    const double attack = shared.shape.attack->value;
    const double decay = shared.shape.decay->value;
    const double release = shared.shape.release->value;
    const Shape shape{attack, decay, shared.shape.sustain->value, release, 1.0 / attack, 1.0 / decay, 1.0 / release};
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
    Util::onVectorUnit([&]<typename Lane>() __attribute__((always_inline)) {
        curveLanes<Lane>(shape, secondsPerSample, allHold, states, blocks.output, blocks.frames, blocks.stride);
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
