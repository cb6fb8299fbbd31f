#include "engine/module/FilterModule.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "common/MessageReaders.hpp"
#include "common/ParameterRanges.hpp"
#include "engine/IVisitor.hpp"
#include "engine/core/voice/LaneKernels.hpp"
#include "engine/core/voice/OneLaneProcess.hpp"
#include "engine/core/voice/VoiceLanes.hpp"
#include "engine/module/ExportedParameter.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"
#include "engine/util/LaneMath.hpp"
#include "engine/util/VectorKernel.hpp"

namespace Engine::Module {

using namespace Core;

namespace {

constexpr double kMinCutoffHz = 20.0;
constexpr double kMinResonance = 0.001;

// A filter registers its type as "type" and its cutoff as "cutoff": the long
// names are tried first and are expected to miss.
nlohmann::json exportParameters(const IModule& module)
{
    nlohmann::json parameters = nlohmann::json::object();
    auto filterType = exportedParam<FilterType>(module, "filtertype");
    if (!filterType) {
        filterType = exportedParam<FilterType>(module, "type");
    }
    if (filterType) {
        parameters["filterType"] = static_cast<int>(*filterType);
    }
    auto cutoff = exportedParam<double>(module, "cutofffrequency");
    if (!cutoff) {
        cutoff = exportedParam<double>(module, "cutoff");
    }
    if (cutoff) {
        parameters["cutoffFrequency"] = *cutoff;
    }
    if (const auto resonance = exportedParam<double>(module, "resonance")) {
        parameters["resonance"] = *resonance;
    }
    if (const auto envAmount = exportedParam<double>(module, "envamount")) {
        parameters["envamount"] = *envAmount;
    }
    return parameters;
}

constexpr VoiceKernel kKernel = voiceKernelFor<FilterModule>(Signal::SignalType::Audio);
constexpr ModuleType kType{"filter", exportParameters, &kKernel};

} // namespace

namespace {

// A biquad's coefficients for each lane, each already divided by a0.
template <typename Lane> struct LaneCoefficients {
    Lane b0, b1, b2, a1, a2;
};

// The type codes without a filter pass their input through.
constexpr auto kPassThrough = static_cast<FilterType>(-1);

// What the design takes besides the cutoff, fixed for the block.
struct DesignScale {
    double eighthTurnsPerHz; // a quarter of the angle per sample, in turns per Hz
    double inverseResonance;

    DesignScale(double resonance, int sampleRate)
        : eighthTurnsPerHz(0.25 / sampleRate)
        , inverseResonance(1.0 / std::max(resonance, kMinResonance))
    {
    }
};

// The Audio EQ Cookbook's design for each lane's cutoff (taken as it is),
// written with s and c, the sine and cosine of half the angle w:
// 1 - cos w = 2 s^2, 1 + cos w = 2 c^2, sin w = 2 s c. Their own halves
// come from one polynomial pair, without a reduction.
template <FilterType Type, typename Lane>
[[gnu::always_inline]] inline LaneCoefficients<Lane> designLanes(const Lane& cutoffHz, const DesignScale& scale)
{
    if constexpr (Type == kPassThrough) {
        return {};
    }
    const auto quarter = Util::sineAndCosineOfEighth(cutoffHz * scale.eighthTurnsPerHz);
    const Lane s = 2.0 * (quarter.sine * quarter.cosine);
    const Lane c = (quarter.cosine - quarter.sine) * (quarter.cosine + quarter.sine);
    const Lane sc = s * c;
    const Lane alpha = sc * scale.inverseResonance;
    Lane b0 = sc;
    Lane b1 = 0.0;
    Lane b2 = -sc;
    if constexpr (Type == FilterType::LowPass) {
        b0 = s * s;
        b1 = 2.0 * b0;
        b2 = b0;
    } else if constexpr (Type == FilterType::HighPass) {
        b0 = c * c;
        b1 = -2.0 * b0;
        b2 = b0;
    }
    const Lane inverse = 1.0 / (1.0 + alpha);
    return {b0 * inverse, b1 * inverse, b2 * inverse, -2.0 * (c * c - s * s) * inverse, (1.0 - alpha) * inverse};
}

// The filter's recursion over lanes side by side. The latest output is taken
// last, so that each sample waits on the one before it for one product and
// one subtraction only; the memory is cleaned of subnormal values at the end
// of each block (flush), off that path.
template <FilterType Type, typename Lane> struct Biquad {
    LaneCoefficients<Lane> c;
    Lane x1, x2, y1, y2; // the latest inputs and outputs

    [[gnu::always_inline]] Lane step(const Lane& input)
    {
        Lane filtered = input;
        if constexpr (Type != kPassThrough) {
            filtered = c.b1 * x1 + c.b0 * input + c.b2 * x2 - c.a2 * y2 - c.a1 * y1;
        }
        x2 = x1;
        x1 = input;
        y2 = y1;
        y1 = filtered;
        return filtered;
    }

    [[gnu::always_inline]] void flush()
    {
        x1 = Util::flushSubnormals(x1);
        x2 = Util::flushSubnormals(x2);
        y1 = Util::flushSubnormals(y1);
        y2 = Util::flushSubnormals(y2);
    }
};

template <typename Run> [[gnu::always_inline]] inline void forFilterType(FilterType type, Run&& run)
{
    switch (type) {
    case FilterType::LowPass:
        run.template operator()<FilterType::LowPass>();
        return;
    case FilterType::HighPass:
        run.template operator()<FilterType::HighPass>();
        return;
    case FilterType::BandPass:
        run.template operator()<FilterType::BandPass>();
        return;
    }
    run.template operator()<kPassThrough>();
}

} // namespace

FilterModule::FilterModule(std::string moduleName)
    : filterType(std::make_shared<Param<FilterType>>("type", FilterType::LowPass))
    , cutoff(std::make_shared<Param<double>>("cutoff", 1000.0))
    , resonance(std::make_shared<Param<double>>("resonance", 1.0))
    , envAmount(std::make_shared<Param<double>>("envamount", 2000.0))
{
    params = {filterType, cutoff, resonance, envAmount};
    name = std::move(moduleName);
    outputs.push_back(std::make_shared<Port::OutputPort>("out", Signal::SignalType::Audio));
    inputs.push_back(std::make_shared<Port::InputPort>("in", Signal::SignalType::Audio));
    inputs.push_back(std::make_shared<Port::InputPort>("cutoffCV", Signal::SignalType::Control));
}

IModule* FilterModule::clone() const
{
    return new FilterModule(*this);
}

double FilterModule::clampCutoff(double cutoffHz, int sampleRate)
{
    // Halved in integers: an odd rate's bound is rounded down.
    const auto maxCutoffHz = static_cast<double>(sampleRate / 2 - 100);
    if (cutoffHz > maxCutoffHz) {
        return maxCutoffHz;
    }
    return cutoffHz < kMinCutoffHz ? kMinCutoffHz : cutoffHz;
}

void FilterModule::process(AudioContext& context)
{
    processOneLane(*this, context, outputBlocks);
}

namespace {

// Each lane's memory, one value per lane; the lanes past the voices stay 0.
struct LaneMemory {
    std::array<double, kMaxVoiceLanes> x1{};
    std::array<double, kMaxVoiceLanes> x2{};
    std::array<double, kMaxVoiceLanes> y1{};
    std::array<double, kMaxVoiceLanes> y2{};
};

// Where each frame's cutoff comes from: the parameter, each lane's first
// control value for the block, or each lane's value for the frame.
struct CutoffSource {
    double baseHz;
    double amount; // Hz per unit of control value
    const double* control; // null for none
    bool perFrame;
    double maxHz;

    template <typename Lane> [[gnu::always_inline]] Lane at(size_t frame, size_t stride, size_t first) const
    {
        Lane hz = baseHz;
        if (control != nullptr) {
            hz = amount * loadLanes<Lane>(control + (perFrame ? frame * stride : 0) + first) + baseHz;
        }
        return Util::select(hz > maxHz, Lane(maxHz), Util::select(hz < kMinCutoffHz, Lane(kMinCutoffHz), hz));
    }
};

// A swept lane's coefficients are designed at every kDesignInterval-th frame
// of the block and at its last, and step linearly from one design to the
// next over the frames between. The stable designs' (a1, a2) fill a
// triangle, which holds every point between two of its points, so the steps
// stay stable.
constexpr size_t kDesignInterval = 32;

template <typename Lane>
[[gnu::always_inline]] inline LaneCoefficients<Lane> stepsBetween(const LaneCoefficients<Lane>& from,
                                                                  const LaneCoefficients<Lane>& to, double frames)
{
    const double perFrame = 1.0 / frames;
    return {(to.b0 - from.b0) * perFrame, (to.b1 - from.b1) * perFrame, (to.b2 - from.b2) * perFrame,
            (to.a1 - from.a1) * perFrame, (to.a2 - from.a2) * perFrame};
}

template <typename Lane>
[[gnu::always_inline]] inline void advance(LaneCoefficients<Lane>& c, const LaneCoefficients<Lane>& step)
{
    c = {c.b0 + step.b0, c.b1 + step.b1, c.b2 + step.b2, c.a1 + step.a1, c.a2 + step.a2};
}

// The groups of lanes side by side through the block, each frame's groups
// one after another so that their recursions overlap. A group whose lanes'
// clamped cutoffs all stay where they are keeps its coefficients as they are.
template <FilterType Type, typename Lane>
[[gnu::always_inline]] inline void filterLanes(const CutoffSource& cutoffs, const DesignScale& scale,
                                               LaneMemory& memory, const double* input, double* output, size_t frames,
                                               size_t stride)
{
    constexpr size_t kWidth = kLanesIn<Lane>;
    const LaneGroups<Lane> groups(stride);
    Lane cutoff[kMostLaneGroups<Lane>]{};
    Biquad<Type, Lane> biquads[kMostLaneGroups<Lane>]{};
    groups.each([&](size_t g) __attribute__((always_inline)) {
        const size_t first = g * kWidth;
        cutoff[g] = cutoffs.at<Lane>(0, stride, first);
        biquads[g] = {designLanes<Type>(cutoff[g], scale), loadLanes<Lane>(&memory.x1[first]),
                      loadLanes<Lane>(&memory.x2[first]), loadLanes<Lane>(&memory.y1[first]),
                      loadLanes<Lane>(&memory.y2[first])};
    });
    const auto filterFrame = [&](size_t i, size_t g) __attribute__((always_inline))
    {
        const size_t at = i * stride + g * kWidth;
        storeLanes(output + at, biquads[g].step(loadLanes<Lane>(input + at)));
    };
    groups.each([&](size_t g) __attribute__((always_inline)) { filterFrame(0, g); });
    for (size_t from = 0; cutoffs.perFrame && from + 1 < frames;) {
        const size_t to = std::min(frames - 1, from + kDesignInterval);
        bool moves[kMostLaneGroups<Lane>]{};
        LaneCoefficients<Lane> designs[kMostLaneGroups<Lane>]{};
        LaneCoefficients<Lane> steps[kMostLaneGroups<Lane>]{};
        groups.each([&](size_t g) __attribute__((always_inline)) {
            const Lane next = cutoffs.at<Lane>(to, stride, g * kWidth);
            moves[g] = Util::anyLane(next != cutoff[g]);
            if (moves[g]) {
                cutoff[g] = next;
                designs[g] = designLanes<Type>(next, scale);
                steps[g] = stepsBetween(biquads[g].c, designs[g], static_cast<double>(to - from));
            }
        });
        for (size_t i = from + 1; i <= to; ++i) {
            groups.each([&](size_t g) __attribute__((always_inline)) {
                if (moves[g]) {
                    advance(biquads[g].c, steps[g]);
                }
                filterFrame(i, g);
            });
        }
        groups.each([&](size_t g) __attribute__((always_inline)) {
            if (moves[g]) {
                biquads[g].c = designs[g];
            }
        });
        from = to;
    }
    for (size_t i = 1; !cutoffs.perFrame && i < frames; ++i) {
        groups.each([&](size_t g) __attribute__((always_inline)) { filterFrame(i, g); });
    }
    groups.each([&](size_t g) __attribute__((always_inline)) {
        const size_t first = g * kWidth;
        biquads[g].flush();
        storeLanes(&memory.x1[first], biquads[g].x1);
        storeLanes(&memory.x2[first], biquads[g].x2);
        storeLanes(&memory.y1[first], biquads[g].y1);
        storeLanes(&memory.y2[first], biquads[g].y2);
    });
}

} // namespace

const double* FilterModule::processVoices(std::span<FilterModule* const> voices, const LaneBlocks& blocks)
{
    const size_t count = voices.size();
    const size_t stride = blocks.stride;
    const size_t frames = blocks.frames;
    const double* const input = blocks.inputs[0] == nullptr ? blocks.silence : blocks.inputs[0];
    const double* const control = blocks.inputs[1];
    if (count == 0 || count > stride || frames == 0) {
        return blocks.output;
    }
    const FilterModule& shared = *voices.front();
    const CutoffSource cutoffs{shared.cutoff->value, shared.envAmount->value, control,
                               control != nullptr && blocks.controlCount == frames,
                               clampCutoff(1e300, blocks.sampleRate)};
    const DesignScale scale(shared.resonance->value, blocks.sampleRate);
    LaneMemory memory;
    for (size_t v = 0; v < count; ++v) {
        const Memory& lane = voices[v]->memory;
        memory.x1[v] = lane.x1;
        memory.x2[v] = lane.x2;
        memory.y1[v] = lane.y1;
        memory.y2[v] = lane.y2;
    }
    forFilterType(
        shared.filterType->value, [&]<FilterType Type>() __attribute__((always_inline)) {
            Util::onVectorUnit([&]<typename Lane>() __attribute__((always_inline)) {
                filterLanes<Type, Lane>(cutoffs, scale, memory, input, blocks.output, frames, stride);
            });
        });
    for (size_t v = 0; v < count; ++v) {
        voices[v]->memory = {memory.x1[v], memory.x2[v], memory.y1[v], memory.y2[v]};
    }
    return blocks.output;
}

void FilterModule::subscribe()
{
    subscribeWhileAlive("get_module_info", &FilterModule::onGetModuleInfo);
    subscribeWhileAlive("set_param", &FilterModule::onSetParam);
}

void FilterModule::onGetModuleInfo(const nlohmann::json& data)
{
    if (!isAddressedTo(data, getName())) {
        return;
    }
    dispatcher->send(moduleInfoReply(getName(),
                                     {{"filtertype", static_cast<int>(filterType->value)},
                                      {"cutofffrequency", cutoff->value},
                                      {"resonance", resonance->value},
                                      {"envamount", envAmount->value}}));
}

void FilterModule::onSetParam(const nlohmann::json& data)
{
    if (!isAddressedTo(data, getName())) {
        return;
    }
    forEachMember(data, "parameters", [this](const std::string& key, const nlohmann::json& value) {
        if (key == "filtertype") {
            if (value.is_boolean()) {
                Common::throwTypeError(value, "number");
            }
            filterType->value = static_cast<FilterType>(Common::readInt(value));
        } else if (key == "cutofffrequency") {
            cutoff->value = Common::boundedParameter("cutoff", Common::readDouble(value));
        } else if (key == "resonance") {
            resonance->value = Common::boundedParameter("resonance", Common::readDouble(value));
        } else if (key == "envamount") {
            envAmount->value = Common::boundedParameter("envamount", Common::readDouble(value));
        }
    });
}

void FilterModule::accept(IVisitor& visitor)
{
    visitor.visit(*this, kType);
}

const FilterModule::Memory& FilterModule::getMemory() const
{
    return memory;
}

} // namespace Engine::Module

namespace {
const ModuleRegistrar registrar(Engine::Module::kType, [](std::string name) {
    return std::make_shared<Engine::Module::FilterModule>(std::move(name));
});
} // namespace
