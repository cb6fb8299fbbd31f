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

// Each lane's level on its segment as a line in the segment's fraction
// (elapsed time times `perSecond`): (from + fraction * slope) * scale. A
// segment of no length, the sustain and the idle stage are flat lines.
template <typename Lane> struct Segment {
    Lane perSecond;
    Lane from;
    Lane slope;
    Lane scale;

    [[gnu::always_inline]] Lane levelAfter(const Lane& elapsed) const
    {
        return (from + (elapsed * perSecond) * slope) * scale;
    }
};

template <typename Lane>
[[gnu::always_inline]] inline Segment<Lane> segmentOf(const Shape& shape, const CurveLanes<Lane>& lanes)
{
    using Stage = EnvelopeModule::Stage;
    const auto attack = lanes.stage == Lane(Stage::Attack);
    const auto decay = lanes.stage == Lane(Stage::Decay);
    const auto release = lanes.stage == Lane(Stage::Release);
    const bool rises = shape.attack > 0.0;
    const bool falls = shape.decay > 0.0;
    const bool fades = shape.release > 0.0;
    const Lane held = Util::select(lanes.stage == Lane(Stage::Sustain), Lane(shape.sustain), Lane(0.0));
    const Lane perSecond
        = Util::select(attack, Lane(rises ? shape.perAttack : 0.0),
                       Util::select(decay, Lane(falls ? shape.perDecay : 0.0), Lane(fades ? shape.perRelease : 0.0)));
    const Lane from = Util::select(attack, Lane(rises ? 0.0 : 1.0),
                                   Util::select(decay, Lane(falls ? 1.0 : shape.sustain),
                                                Util::select(release, Lane(fades ? 1.0 : 0.0), held)));
    const Lane slope
        = Util::select(attack, Lane(rises ? 1.0 : 0.0),
                       Util::select(decay, Lane(falls ? shape.sustain - 1.0 : 0.0), Lane(fades ? -1.0 : 0.0)));
    const Lane scale = fades ? Util::select(release, lanes.releaseLevel, Lane(1.0)) : Lane(1.0);
    return {Util::select(attack | decay | release, perSecond, Lane(0.0)), from,
            Util::select(attack | decay | release, slope, Lane(0.0)), scale};
}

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
    // A segment ends where its time reaches its length.
    const Lane length
        = Util::select(attack, Lane(shape.attack), Util::select(decay, Lane(shape.decay), Lane(shape.release)));
    const auto reached = ~(elapsed < length);
    const Lane sustain = shape.sustain;
    const Lane level = segmentOf(shape, lanes).levelAfter(elapsed);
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

// Whether no lane ends its segment within the next `frames` steps: its time
// stays short of its length with a step to spare, and a decay stays above
// the sustain level. Those steps then move each lane along one line.
template <typename Lane>
[[gnu::always_inline]] inline bool staysOnSegments(const Shape& shape, double secondsPerSample,
                                                   const CurveLanes<Lane>& lanes, const Segment<Lane>& segment,
                                                   size_t frames)
{
    using Stage = EnvelopeModule::Stage;
    const auto attack = lanes.stage == Lane(Stage::Attack);
    const auto decay = lanes.stage == Lane(Stage::Decay);
    const auto release = lanes.stage == Lane(Stage::Release);
    const Lane latest = lanes.time + static_cast<double>(frames + 1) * secondsPerSample;
    const auto ends = (attack & ~(latest < shape.attack)) | (decay & (segment.levelAfter(latest) <= shape.sustain))
        | (release & (~(latest < shape.release) | (lanes.releaseLevel <= 0.0)));
    return !Util::anyLane(ends);
}

// Each lane's run state, one value per lane; the lanes past the voices stay
// idle at 0.
struct LaneStates {
    std::array<double, kMaxVoiceLanes> stages{};
    std::array<double, kMaxVoiceLanes> levels{};
    std::array<double, kMaxVoiceLanes> times{};
    std::array<double, kMaxVoiceLanes> releaseLevels{};
};

// A stretch of frames whose steps are checked at once for segment ends.
constexpr size_t kStretch = 16;

// The block's levels, the groups of lanes stepping side by side, frame by
// frame, so that their steps overlap; levels that hold for the block where
// every lane holds. Over a stretch in which none of a group's lanes ends its
// segment, the group's lanes step along their lines without the stages'
// masks, which gives the same levels.
template <typename Lane, bool kAllGroups>
[[gnu::always_inline]] inline void curveLanes(const Shape& shape, double secondsPerSample, bool allHold,
                                              LaneStates& states, double* output, size_t frames, size_t stride)
{
    using Stage = EnvelopeModule::Stage;
    constexpr size_t kWidth = kLanesIn<Lane>;
    const LaneGroups<Lane, kAllGroups> groups(stride);
    CurveLanes<Lane> lanes[kMostLaneGroups<Lane>]{};
    groups.each([&](size_t g) __attribute__((always_inline)) {
        const size_t first = g * kWidth;
        lanes[g] = {loadLanes<Lane>(&states.stages[first]), loadLanes<Lane>(&states.levels[first]),
                    loadLanes<Lane>(&states.times[first]), loadLanes<Lane>(&states.releaseLevels[first])};
    });
    for (size_t from = 0; from < frames; from += kStretch) {
        const size_t to = std::min(frames, from + kStretch);
        bool along[kMostLaneGroups<Lane>]{};
        Segment<Lane> segments[kMostLaneGroups<Lane>]{};
        Lane steps[kMostLaneGroups<Lane>]{};
        groups.each([&](size_t g) __attribute__((always_inline)) {
            if (allHold) {
                return;
            }
            segments[g] = segmentOf(shape, lanes[g]);
            along[g] = staysOnSegments(shape, secondsPerSample, lanes[g], segments[g], to - from);
            const auto moving = (lanes[g].stage == Lane(Stage::Attack)) | (lanes[g].stage == Lane(Stage::Decay))
                | (lanes[g].stage == Lane(Stage::Release));
            steps[g] = Util::select(moving, Lane(secondsPerSample), Lane(0.0));
        });
        for (size_t i = from; i < to; ++i) {
            groups.each([&](size_t g) __attribute__((always_inline)) {
                if (along[g]) {
                    lanes[g].time = lanes[g].time + steps[g];
                    lanes[g].level = segments[g].levelAfter(lanes[g].time);
                } else if (!allHold) {
                    stepLevels(shape, secondsPerSample, lanes[g]);
                }
                storeLanes(output + i * stride + g * kWidth, lanes[g].level);
            });
        }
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
        withLaneGroups<Lane>(
            blocks.stride, [&]<bool kAllGroups>() __attribute__((always_inline)) {
                curveLanes<Lane, kAllGroups>(shape, secondsPerSample, allHold, states, blocks.output, blocks.frames,
                                             blocks.stride);
            });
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
