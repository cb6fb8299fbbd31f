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
#include "engine/core/voice/LaneKernels.hpp"
#include "engine/core/voice/OneLaneProcess.hpp"
#include "engine/core/voice/VoiceLanes.hpp"
#include "engine/module/EnvelopeParameters.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Module {

using namespace Core;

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

// Designed again only when a parameter or the rate changed: the factors
// cost a logarithm and an exponential each.
const ADSRModule::Segments& ADSRModule::segmentsAt(int sampleRate)
{
    const double attack = shape.attack->value;
    const double decay = shape.decay->value;
    const double sustain = shape.sustain->value;
    const double release = shape.release->value;
    if (!(segments.attack == attack && segments.decay == decay && segments.sustain == sustain
          && segments.release == release && segmentsRate == sampleRate)) {
        segments = {attack,
                    decay,
                    sustain,
                    release,
                    segmentCoefficient(attack, sampleRate),
                    segmentCoefficient(decay, sampleRate),
                    segmentCoefficient(release, sampleRate)};
        segmentsRate = sampleRate;
    }
    return segments;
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
// idle, silent and ungated. A stage is held as its number, so that lanes
// compare and select it as they do a level.
struct LaneStates {
    std::array<double, kMaxVoiceLanes> stages;
    std::array<double, kMaxVoiceLanes> levels{};
    std::array<double, kMaxVoiceLanes> gates{};

    LaneStates() { stages.fill(ADSRModule::Idle); }
};

// A stage ends into the next one by number.
static_assert(ADSRModule::Attack + 1 == ADSRModule::Decay && ADSRModule::Decay + 1 == ADSRModule::Sustain
              && ADSRModule::Release + 1 == ADSRModule::Idle);

// How each lane's stage moves its level: every stage steps it by one formula,
// (level - target) * factor + target, and ends on the sample whose level
// reaches its end (rising to it in the attack, falling to it otherwise), the
// level then becoming `ended`. An instant segment has a factor of 0, so it
// reaches its target, beyond its end, at once; a held stage (the sustain,
// idle) has a factor of 0 and an end no level reaches.
template <typename Lane> struct StageCourse {
    Lane target;
    Lane factor;
    Lane direction; // 1 where the level rises to its end, -1 where it falls
    Lane end; // times the direction
    Lane ended;

    [[gnu::always_inline]] static StageCourse of(const ADSRModule::Segments& segments, const Lane& stage)
    {
        const auto attack = stage == Lane(ADSRModule::Attack);
        const auto decay = stage == Lane(ADSRModule::Decay);
        const auto release = stage == Lane(ADSRModule::Release);
        const Lane sustain = segments.sustain;
        const Lane held = Util::select(stage == Lane(ADSRModule::Sustain), sustain, Lane(0.0));
        const auto pick = [&](const Lane& inAttack, const Lane& inDecay, const Lane& inRelease, const Lane& otherwise)
            __attribute__((always_inline))
        {
            return Util::select(attack, inAttack,
                                Util::select(decay, inDecay, Util::select(release, inRelease, otherwise)));
        };
        constexpr double kUnreached = 1e308;
        return {pick(kAttackTarget, sustain - kOvershoot, -kOvershoot, held),
                pick(segments.attackFactor, segments.decayFactor, segments.releaseFactor, 0.0),
                Util::select(attack, Lane(1.0), Lane(-1.0)), pick(1.0, -sustain, -kSilence, kUnreached),
                pick(1.0, sustain, 0.0, held)};
    }

    // One sample of the lanes' levels, each held as its distance from the
    // target, which shrinks by the factor: one product from one sample to the
    // next. The lanes whose stage ends there, whose level is then to be `ended`.
    [[gnu::always_inline]] auto step(Lane& distance, Lane& level) const
    {
        distance = distance * factor;
        level = distance + target;
        return level * direction >= end;
    }
};

// Where the gate, one value for the block, moves each lane's stage.
template <typename Lane> [[gnu::always_inline]] inline Lane followGate(const Lane& gate, const Lane& stage)
{
    return Util::select((gate != 0.0) & (stage == Lane(ADSRModule::Idle)), Lane(ADSRModule::Attack),
                        Util::select((gate == 0.0) & (stage < Lane(ADSRModule::Release)), Lane(ADSRModule::Release),
                                     stage));
}

// The input times the level, sample by sample, the groups of lanes stepping
// side by side, frame by frame, so that their recursions overlap. The gate,
// one value for the block, moves the stage at the block's start and where a
// stage ends (a release that ends under a gate on starts an attack). A block
// whose levels all hold keeps them to its end.
template <typename Lane>
[[gnu::always_inline]] inline void envelopeLanes(const ADSRModule::Segments& segments, LaneStates& states, bool allHold,
                                                 const double* input, double* output, size_t frames, size_t stride)
{
    constexpr size_t kWidth = kLanesIn<Lane>;
    const LaneGroups<Lane> groups(stride);
    Lane gates[kMostLaneGroups<Lane>]{};
    Lane stages[kMostLaneGroups<Lane>]{};
    Lane levels[kMostLaneGroups<Lane>]{};
    Lane distances[kMostLaneGroups<Lane>]{};
    StageCourse<Lane> courses[kMostLaneGroups<Lane>]{};
    groups.each([&](size_t g) __attribute__((always_inline)) {
        gates[g] = loadLanes<Lane>(&states.gates[g * kWidth]);
        stages[g] = followGate(gates[g], loadLanes<Lane>(&states.stages[g * kWidth]));
        levels[g] = loadLanes<Lane>(&states.levels[g * kWidth]);
        courses[g] = StageCourse<Lane>::of(segments, stages[g]);
        distances[g] = levels[g] - courses[g].target;
    });
    for (size_t i = 0; i < frames; ++i) {
        groups.each([&](size_t g) __attribute__((always_inline)) {
            if (!allHold) {
                const auto ends = courses[g].step(distances[g], levels[g]);
                if (Util::anyLane(ends)) [[unlikely]] {
                    levels[g] = Util::select(ends, courses[g].ended, levels[g]);
                    stages[g] = followGate(gates[g], Util::select(ends, stages[g] + 1.0, stages[g]));
                    courses[g] = StageCourse<Lane>::of(segments, stages[g]);
                    distances[g] = Util::select(ends, levels[g] - courses[g].target, distances[g]);
                }
            }
            const size_t at = i * stride + g * kWidth;
            storeLanes(output + at, loadLanes<Lane>(input + at) * levels[g]);
        });
    }
    groups.each([&](size_t g) __attribute__((always_inline)) {
        storeLanes(&states.stages[g * kWidth], stages[g]);
        storeLanes(&states.levels[g * kWidth], levels[g]);
    });
}

} // namespace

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
    const Segments& segments = voices.front()->segmentsAt(blocks.sampleRate);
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
        states.gates[v] = blocks.gates[v] ? 1.0 : 0.0;
    }
    // Silence times levels that hold, all finite, is silence.
    const bool passesSilence = allHold && input == blocks.silence
        && std::all_of(states.levels.begin(), states.levels.end(), [](double level) {
                                   return std::isfinite(level);
                               });
    if (!passesSilence) {
        Util::onVectorUnit([&]<typename Lane>() __attribute__((always_inline)) {
            envelopeLanes<Lane>(segments, states, allHold, input, output, frames, stride);
        });
    }
    for (size_t v = 0; v < count; ++v) {
        voices[v]->stage = static_cast<Stage>(states.stages[v]);
        voices[v]->level = states.levels[v];
    }
    return passesSilence ? input : output;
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
