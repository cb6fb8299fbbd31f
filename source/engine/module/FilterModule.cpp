#include "engine/module/FilterModule.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "common/MessageReaders.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/ExportedParameter.hpp"
#include "engine/module/LaneKernels.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/OneLaneProcess.hpp"
#include "engine/module/VoiceLanes.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"
#include "engine/util/MathConstants.hpp"
#include "engine/util/VectorKernel.hpp"

namespace Engine::Module {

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

FilterModule::Coefficients FilterModule::Coefficients::design(FilterType type, double cutoffHz, double resonance,
                                                              int sampleRate)
{
    const double w = cutoffHz * Util::kTwoPi / sampleRate;
    const double cs = std::cos(w);
    const double sn = std::sin(w);
    const double alpha = sn / (2.0 * std::max(resonance, kMinResonance));

    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    switch (type) {
    case FilterType::LowPass:
        b1 = 1.0 - cs;
        b0 = b1 * 0.5;
        b2 = b0;
        break;
    case FilterType::HighPass:
        b0 = (1.0 + cs) * 0.5;
        b1 = -(1.0 + cs);
        b2 = b0;
        break;
    case FilterType::BandPass:
        b0 = sn * 0.5;
        b1 = 0.0;
        b2 = -(sn * 0.5);
        break;
    default:
        return Coefficients{0.0, 0.0, 0.0, 0.0, 0.0, true};
    }
    const double a0 = 1.0 + alpha;
    const double a1 = -2.0 * cs;
    const double a2 = 1.0 - alpha;
    return Coefficients{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0, false};
}

namespace {

using Util::LaneBitsOf;

// All ones in the lanes holding subnormal values. Tested on the bits, the
// magnitude of a subnormal value less one is under that of the smallest
// normal value less one, and a zero wraps round to the largest: one unsigned
// comparison.
template <typename Lane> [[gnu::always_inline]] inline LaneBitsOf<Lane> subnormalLanes(const Lane& values)
{
    constexpr std::uint64_t kSmallestNormal = 0x0010'0000'0000'0000;
    return Util::allOnesWhere(Util::magnitudeBits(values) - 1 < kSmallestNormal - 1);
}

// Subnormal values become +0; zeros (of either sign), NaN and infinities
// pass unchanged.
template <typename Lane> [[gnu::always_inline]] inline void flushDenormals(Lane& values)
{
    values = Util::sameBits<Lane>(Util::sameBits<LaneBitsOf<Lane>>(values) & ~subnormalLanes(values));
}

// The filter's recursion, written once for one lane and for several side by
// side. The coefficients are already divided by a0.
template <typename Lane> struct Biquad {
    Lane b0, b1, b2, a1, a2;
    Lane x1, x2, y1, y2; // the latest inputs and outputs
    // The lanes whose output was subnormal and left so (step without Flush).
    LaneBitsOf<Lane> unflushed{};

    // One sample through the filter, in place. The type is shared by the
    // lanes, so either every lane passes through or none does. Without
    // Flush a subnormal output is only noted in `unflushed`, so that the
    // next output waits on no flush: where none was, the samples are the same.
    template <bool Flush = true> [[gnu::always_inline]] void step(Lane& sample, bool passThrough)
    {
        Lane filtered = passThrough ? sample : b1 * x1 + b0 * sample + b2 * x2 - a1 * y1 - a2 * y2;
        if constexpr (Flush) {
            flushDenormals(filtered);
        } else {
            unflushed |= subnormalLanes(filtered);
        }
        flushDenormals(sample);
        x2 = x1;
        x1 = sample;
        y2 = y1;
        y1 = filtered;
        sample = filtered;
    }
};

} // namespace

double FilterModule::Memory::step(const Coefficients& coefficients, double input)
{
    Biquad<double> biquad{
        coefficients.b0, coefficients.b1, coefficients.b2, coefficients.a1, coefficients.a2, x1, x2, y1, y2};
    double sample = input;
    biquad.step(sample, coefficients.passThrough);
    *this = Memory{biquad.x1, biquad.x2, biquad.y1, biquad.y2};
    return sample;
}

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
    // Halved in integers, as the bound has always been computed.
    const auto maxCutoffHz = static_cast<double>(sampleRate / 2 - 100);
    if (cutoffHz > maxCutoffHz) {
        return maxCutoffHz;
    }
    return cutoffHz < kMinCutoffHz ? kMinCutoffHz : cutoffHz;
}

const FilterModule::Coefficients& FilterModule::coefficientsFor(const CoefficientKey& key)
{
    if (!hasCached || !(key == cachedKey)) {
        cached = Coefficients::design(key.type, key.cutoffHz, key.resonance, key.sampleRate);
        cachedKey = key;
        hasCached = true;
    }
    return cached;
}

void FilterModule::process(AudioContext& context)
{
    processOneLane(*this, context, outputBlocks);
}

namespace {

// Each lane's coefficients and memory, one value per lane, from which the
// kernel loads its registers; the lanes past the voices stay 0.
struct LaneFilters {
    std::array<double, kMaxVoiceLanes> b0{};
    std::array<double, kMaxVoiceLanes> b1{};
    std::array<double, kMaxVoiceLanes> b2{};
    std::array<double, kMaxVoiceLanes> a1{};
    std::array<double, kMaxVoiceLanes> a2{};
    std::array<double, kMaxVoiceLanes> x1{};
    std::array<double, kMaxVoiceLanes> x2{};
    std::array<double, kMaxVoiceLanes> y1{};
    std::array<double, kMaxVoiceLanes> y2{};

    void setCoefficients(size_t lane, const FilterModule::Coefficients& coefficients)
    {
        b0[lane] = coefficients.b0;
        b1[lane] = coefficients.b1;
        b2[lane] = coefficients.b2;
        a1[lane] = coefficients.a1;
        a2[lane] = coefficients.a2;
    }
    void setMemory(size_t lane, const FilterModule::Memory& memory)
    {
        x1[lane] = memory.x1;
        x2[lane] = memory.x2;
        y1[lane] = memory.y1;
        y2[lane] = memory.y2;
    }
    FilterModule::Memory memoryOf(size_t lane) const { return {x1[lane], x2[lane], y1[lane], y2[lane]}; }
};

template <typename Lane, size_t Vectors>
[[gnu::always_inline]] inline void loadCoefficients(Biquad<Lane> (&biquads)[Vectors], const LaneFilters& lanes)
{
    for (size_t k = 0; k < Vectors; ++k) {
        const size_t at = k * kLanesIn<Lane>;
        loadLanes(biquads[k].b0, lanes.b0.data() + at);
        loadLanes(biquads[k].b1, lanes.b1.data() + at);
        loadLanes(biquads[k].b2, lanes.b2.data() + at);
        loadLanes(biquads[k].a1, lanes.a1.data() + at);
        loadLanes(biquads[k].a2, lanes.a2.data() + at);
    }
}

// The lanes' recursions side by side over the block (VoiceLanes layout, in
// Vectors values of type Lane per frame), in registers for the loop.
// `resweep(i)` may set new coefficients in `lanes` before frame i and then
// says so; a block whose coefficients hold never does. Without Flush the
// outputs are not flushed (Biquad::step), and false says that one would have
// been: the block is then to be filtered again from the memory it started
// with.
template <typename Lane, size_t Vectors, bool Flush = true, typename Resweep>
[[gnu::always_inline]] inline bool filterLanes(LaneFilters& lanes, bool passThrough, const double* input,
                                               double* output, size_t frames, Resweep&& resweep)
{
    constexpr size_t kWidth = kLanesIn<Lane>;
    constexpr size_t kLanes = Vectors * kWidth;
    Biquad<Lane> biquads[Vectors];
    loadCoefficients(biquads, lanes);
    for (size_t k = 0; k < Vectors; ++k) {
        loadLanes(biquads[k].x1, lanes.x1.data() + k * kWidth);
        loadLanes(biquads[k].x2, lanes.x2.data() + k * kWidth);
        loadLanes(biquads[k].y1, lanes.y1.data() + k * kWidth);
        loadLanes(biquads[k].y2, lanes.y2.data() + k * kWidth);
    }
    for (size_t i = 0; i < frames; ++i) {
        if (resweep(i)) {
            loadCoefficients(biquads, lanes);
        }
        for (size_t k = 0; k < Vectors; ++k) {
            const size_t at = i * kLanes + k * kWidth;
            Lane sample;
            loadLanes(sample, input + at);
            biquads[k].template step<Flush>(sample, passThrough);
            storeLanes(output + at, sample);
        }
    }
    bool flushed = true;
    for (size_t k = 0; k < Vectors; ++k) {
        storeLanes(lanes.x1.data() + k * kWidth, biquads[k].x1);
        storeLanes(lanes.x2.data() + k * kWidth, biquads[k].x2);
        storeLanes(lanes.y1.data() + k * kWidth, biquads[k].y1);
        storeLanes(lanes.y2.data() + k * kWidth, biquads[k].y2);
        flushed = flushed && !Util::anyLane(biquads[k].unflushed);
    }
    return flushed;
}

// The lanes grouped by their control curves: the lanes of a group have equal
// curves frame for frame, and so the same coefficients for every frame.
// Groups are numbered in the order of their first lanes.
struct CurveGroups {
    size_t count = 0;
    std::array<size_t, kMaxVoiceLanes> lead{}; // the first lane of each group
    std::array<size_t, kMaxVoiceLanes> of{}; // each lane's group
    std::array<std::uint32_t, kMaxVoiceLanes> members{}; // a bit per lane of each group
    std::array<bool, kMaxVoiceLanes> held{}; // whether a group's curve is one value for the block
};

// The lanes of `candidates` whose curves equal that of lane `lead` frame for
// frame (NaN equals nothing, not even itself), and whether the lead's curve
// holds one value: each frame's lanes against the lead's value side by side,
// given up once neither can hold any more.
template <typename Lane, size_t Vectors>
[[gnu::always_inline]] inline std::uint32_t sameCurves(const double* control, size_t lead, std::uint32_t candidates,
                                                       size_t frames, bool& held)
{
    constexpr size_t kWidth = kLanesIn<Lane>;
    constexpr size_t kStride = Vectors * kWidth;
    constexpr size_t kFramesBetweenLooks = 8;
    LaneBitsOf<Lane> same[Vectors];
    for (auto& lanes : same) {
        lanes = ~LaneBitsOf<Lane>{};
    }
    const auto sameLanes = [&]() __attribute__((always_inline))
    {
        std::uint32_t found = 0;
        for (size_t lane = 0; lane < kStride; ++lane) {
            const auto& bits = same[lane / kWidth];
            if constexpr (kWidth == 1) {
                found |= bits != 0 ? 1U << lane : 0U;
            } else {
                found |= bits[lane % kWidth] != 0 ? 1U << lane : 0U;
            }
        }
        return found & candidates;
    };
    held = true;
    const double first = control[lead];
    for (size_t i = 0; i < frames; ++i) {
        const double value = control[i * kStride + lead];
        held = held && (i == 0 || value == first);
        for (size_t k = 0; k < Vectors; ++k) {
            Lane lanes;
            loadLanes(lanes, control + i * kStride + k * kWidth);
            same[k] &= Util::allOnesWhere(lanes == value);
        }
        if (i % kFramesBetweenLooks == kFramesBetweenLooks - 1 && !held && sameLanes() == 0) {
            return 0;
        }
    }
    return sameLanes();
}

template <typename Lane, size_t Vectors>
[[gnu::always_inline]] inline CurveGroups groupByCurve(const double* control, size_t count, size_t frames)
{
    CurveGroups groups;
    std::uint32_t ungrouped = (std::uint32_t{1} << count) - 1;
    while (ungrouped != 0) {
        const size_t g = groups.count++;
        const auto lead = static_cast<size_t>(std::countr_zero(ungrouped));
        const std::uint32_t members = (1U << lead)
            | sameCurves<Lane, Vectors>(control, lead, ungrouped & ~(1U << lead), frames, groups.held[g]);
        groups.lead[g] = lead;
        groups.members[g] = members;
        for (std::uint32_t lanes = members; lanes != 0; lanes &= lanes - 1) {
            groups.of[static_cast<size_t>(std::countr_zero(lanes))] = g;
        }
        ungrouped &= ~members;
    }
    return groups;
}

} // namespace

QV_VECTOR_KERNEL
const double* FilterModule::processVoices(std::span<FilterModule* const> voices, const LaneBlocks& blocks)
{
    const size_t count = voices.size();
    const size_t stride = blocks.stride;
    const size_t frames = blocks.frames;
    const int sampleRate = blocks.sampleRate;
    const double* const input = blocks.inputs[0] == nullptr ? blocks.silence : blocks.inputs[0];
    const double* const control = blocks.inputs[1];
    double* const output = blocks.output;
    if (count == 0 || count > stride || frames == 0) {
        return output;
    }
    const FilterModule& shared = *voices.front();
    CoefficientKey key{shared.filterType->value, 0.0, shared.resonance->value, sampleRate};
    const double baseCutoff = shared.cutoff->value;
    const double amount = shared.envAmount->value;
    const auto cutoffFor = [&](double controlValue) {
        return clampCutoff(amount * controlValue + baseCutoff, sampleRate);
    };
    LaneFilters lanes;
    for (size_t v = 0; v < count; ++v) {
        lanes.setMemory(v, voices[v]->memory);
    }
    bool passThrough = false; // as every lane's coefficients say, their type being shared

    // A control curve of one value per frame sweeps the cutoff; any other
    // count sets it from each lane's first value for the block. A curve that
    // holds one value filters with fixed coefficients, which gives the
    // samples of sweeping it.
    const bool perFrame = control != nullptr && blocks.controlCount == frames;
    CurveGroups groups;
    if (perFrame) {
        forLaneStride(
            stride, [&]<typename Lane, size_t Vectors>() __attribute__((always_inline)) {
                groups = groupByCurve<Lane, Vectors>(control, count, frames);
            });
    }
    bool sweeps = false;
    for (size_t g = 0; g < groups.count; ++g) {
        sweeps = sweeps || !groups.held[g];
    }
    if (!sweeps) {
        for (size_t v = 0; v < count; ++v) {
            key.cutoffHz = control == nullptr ? clampCutoff(baseCutoff, sampleRate) : cutoffFor(control[v]);
            const Coefficients& coefficients = voices[v]->coefficientsFor(key);
            lanes.setCoefficients(v, coefficients);
            passThrough = coefficients.passThrough;
        }
        const auto holds = [](size_t) __attribute__((always_inline))
        {
            return false;
        };
        // Filtered first without flushing the outputs, the input being read
        // again if a block has to be filtered again; a block filtered in
        // place has no input left to read again.
        forLaneStride(
            stride, [&]<typename Lane, size_t Vectors>() __attribute__((always_inline)) {
                if (input != output) {
                    const LaneFilters before = lanes;
                    if (filterLanes<Lane, Vectors, false>(lanes, passThrough, input, output, frames, holds)) {
                        return;
                    }
                    lanes = before;
                }
                filterLanes<Lane, Vectors>(lanes, passThrough, input, output, frames, holds);
            });
    } else {
        // Each group follows its lead lane's curve, designing anew whenever
        // the clamped cutoff changes, and hands the design to all its lanes.
        std::array<Coefficients, kMaxVoiceLanes> current{};
        std::array<double, kMaxVoiceLanes> currentCutoff{};
        const auto setGroup = [&](size_t g) __attribute__((always_inline))
        {
            for (std::uint32_t members = groups.members[g]; members != 0; members &= members - 1) {
                lanes.setCoefficients(static_cast<size_t>(std::countr_zero(members)), current[g]);
            }
        };
        for (size_t g = 0; g < groups.count; ++g) {
            key.cutoffHz = currentCutoff[g] = cutoffFor(control[groups.lead[g]]);
            current[g] = voices[groups.lead[g]]->coefficientsFor(key);
            passThrough = current[g].passThrough;
            setGroup(g);
        }
        const auto resweep = [&](size_t i) __attribute__((always_inline))
        {
            bool changed = false;
            for (size_t g = 0; g < groups.count; ++g) {
                if (groups.held[g]) {
                    continue;
                }
                const double cutoffHz = cutoffFor(control[i * stride + groups.lead[g]]);
                if (!(cutoffHz == currentCutoff[g])) {
                    current[g] = Coefficients::design(key.type, cutoffHz, key.resonance, sampleRate);
                    currentCutoff[g] = cutoffHz;
                    setGroup(g);
                    changed = true;
                }
            }
            return changed;
        };
        forLaneStride(
            stride, [&]<typename Lane, size_t Vectors>() __attribute__((always_inline)) {
                filterLanes<Lane, Vectors>(lanes, passThrough, input, output, frames, resweep);
            });
        for (size_t v = 0; v < count; ++v) {
            FilterModule& voice = *voices[v];
            voice.cachedKey = key;
            voice.cachedKey.cutoffHz = currentCutoff[groups.of[v]];
            voice.cached = current[groups.of[v]];
            voice.hasCached = true;
        }
    }
    for (size_t v = 0; v < count; ++v) {
        voices[v]->memory = lanes.memoryOf(v);
    }
    return output;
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
            cutoff->value = Common::readDouble(value);
        } else if (key == "resonance") {
            resonance->value = Common::readDouble(value);
        } else if (key == "envamount") {
            envAmount->value = Common::readDouble(value);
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
