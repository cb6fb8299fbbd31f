#include "engine/module/FilterModule.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "common/MessageReaders.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/ExportedParameter.hpp"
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

// Subnormal values become +0; zeros, NaN and infinities pass unchanged.
inline double flushDenormal(double value)
{
    const double magnitude = std::fabs(value);
    return magnitude < std::numeric_limits<double>::min() && magnitude > 0.0 ? 0.0 : value;
}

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

double FilterModule::Memory::step(const Coefficients& coefficients, double input)
{
    const double output = coefficients.passThrough
        ? flushDenormal(input)
        : flushDenormal(coefficients.b1 * x1 + coefficients.b0 * input + coefficients.b2 * x2 - coefficients.a1 * y1
                        - coefficients.a2 * y2);
    x2 = x1;
    x1 = flushDenormal(input);
    y2 = y1;
    y1 = output;
    return output;
}

void FilterModule::Memory::run(const Coefficients& coefficients, const double* input, double* output, size_t count)
{
    double in1 = x1;
    double in2 = x2;
    double out1 = y1;
    double out2 = y2;
    if (coefficients.passThrough) {
        for (size_t i = 0; i < count; ++i) {
            const double sample = flushDenormal(input[i]);
            in2 = in1;
            in1 = sample;
            out2 = out1;
            out1 = sample;
            output[i] = sample;
        }
    } else {
        const double b0 = coefficients.b0;
        const double b1 = coefficients.b1;
        const double b2 = coefficients.b2;
        const double a1 = coefficients.a1;
        const double a2 = coefficients.a2;
        for (size_t i = 0; i < count; ++i) {
            const double sample = input[i];
            const double filtered = flushDenormal(b1 * in1 + b0 * sample + b2 * in2 - a1 * out1 - a2 * out2);
            in2 = in1;
            in1 = flushDenormal(sample);
            out2 = out1;
            out1 = filtered;
            output[i] = filtered;
        }
    }
    x1 = in1;
    x2 = in2;
    y1 = out1;
    y2 = out2;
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

void FilterModule::runSwept(CoefficientKey key, const double* control, const double* input, double* output,
                            size_t count, size_t stride)
{
    const double baseCutoff = cutoff->value;
    const double amount = envAmount->value;
    // Only the cutoff moves within the block: the cache is looked up once and
    // then followed in registers, redesigned whenever the clamped cutoff changes.
    key.cutoffHz = clampCutoff(amount * control[0] + baseCutoff, key.sampleRate);
    Coefficients current = coefficientsFor(key);
    double currentCutoff = key.cutoffHz;
    Memory state = memory;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = i * stride;
        const double cutoffHz = clampCutoff(amount * control[at] + baseCutoff, key.sampleRate);
        if (!(cutoffHz == currentCutoff)) {
            current = Coefficients::design(key.type, cutoffHz, key.resonance, key.sampleRate);
            currentCutoff = cutoffHz;
        }
        output[at] = state.step(current, input[at]);
    }
    memory = state;
    key.cutoffHz = currentCutoff;
    cachedKey = key;
    cached = current;
}

namespace {

// flushDenormal on every lane, with one comparison: a lane's magnitude
// (taken with a comparison, so -0 stays -0) times 0 is +0 for a subnormal
// value and the zero itself for a zero.
[[gnu::always_inline]] inline void flushDenormals(LaneVector& values)
{
    const LaneVector magnitudes = values < 0.0 ? -values : values;
    values = magnitudes < std::numeric_limits<double>::min() ? magnitudes * 0.0 : values;
}

// The lanes' recursions side by side, each with its own coefficients, in
// `Vectors` lane vectors that stay in registers for the loop.
template <size_t Vectors>
[[gnu::always_inline]] inline void filterLanes(std::span<const FilterModule::Coefficients> coefficients,
                                               std::span<FilterModule::Memory> memories, const double* input,
                                               double* output, size_t frames)
{
    constexpr size_t kLanes = Vectors * kLaneVectorWidth;
    LaneVector b0[Vectors] = {};
    LaneVector b1[Vectors] = {};
    LaneVector b2[Vectors] = {};
    LaneVector a1[Vectors] = {};
    LaneVector a2[Vectors] = {};
    LaneVector x1[Vectors] = {};
    LaneVector x2[Vectors] = {};
    LaneVector y1[Vectors] = {};
    LaneVector y2[Vectors] = {};
    for (size_t v = 0; v < memories.size(); ++v) {
        const size_t k = v / kLaneVectorWidth;
        const size_t lane = v % kLaneVectorWidth;
        b0[k][lane] = coefficients[v].b0;
        b1[k][lane] = coefficients[v].b1;
        b2[k][lane] = coefficients[v].b2;
        a1[k][lane] = coefficients[v].a1;
        a2[k][lane] = coefficients[v].a2;
        x1[k][lane] = memories[v].x1;
        x2[k][lane] = memories[v].x2;
        y1[k][lane] = memories[v].y1;
        y2[k][lane] = memories[v].y2;
    }
    // The type is shared, so either every lane passes through or none does.
    const bool passThrough = coefficients[0].passThrough;
    for (size_t i = 0; i < frames; ++i) {
        for (size_t k = 0; k < Vectors; ++k) {
            const size_t at = i * kLanes + k * kLaneVectorWidth;
            LaneVector sample;
            std::memcpy(&sample, input + at, sizeof sample);
            LaneVector filtered = sample;
            if (!passThrough) {
                filtered = b1[k] * x1[k] + b0[k] * sample + b2[k] * x2[k] - a1[k] * y1[k] - a2[k] * y2[k];
            }
            flushDenormals(filtered);
            flushDenormals(sample);
            x2[k] = x1[k];
            x1[k] = sample;
            y2[k] = y1[k];
            y1[k] = filtered;
            std::memcpy(output + at, &filtered, sizeof filtered);
        }
    }
    for (size_t v = 0; v < memories.size(); ++v) {
        const size_t k = v / kLaneVectorWidth;
        const size_t lane = v % kLaneVectorWidth;
        memories[v] = FilterModule::Memory{x1[k][lane], x2[k][lane], y1[k][lane], y2[k][lane]};
    }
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
    if (stride == 1) {
        if (control != nullptr && blocks.controlCount == frames) {
            voices[0]->runSwept(key, control, input, output, frames, 1);
        } else {
            // One cutoff for the whole block: the parameter, or the first control value applied to it.
            const double unclamped = control == nullptr ? baseCutoff : amount * control[0] + baseCutoff;
            key.cutoffHz = clampCutoff(unclamped, sampleRate);
            voices[0]->memory.run(voices[0]->coefficientsFor(key), input, output, frames);
        }
        return output;
    }

    // A voice whose control curve is one value for the whole block filters
    // with fixed coefficients, which gives the samples of sweeping it.
    // The curves are compared with their first frame frame by frame, which
    // reads the block in order.
    bool allHeld = true;
    for (size_t i = 1; control != nullptr && i < frames && allHeld; ++i) {
        const double* frame = control + i * stride;
        unsigned held = 1;
        for (size_t v = 0; v < count; ++v) {
            held &= static_cast<unsigned>(frame[v] == control[v]);
        }
        allHeld = held != 0;
    }
    std::array<Coefficients, kMaxVoiceLanes> coefficients{};
    for (size_t v = 0; v < count && allHeld; ++v) {
        const double unclamped = control == nullptr ? baseCutoff : amount * control[v] + baseCutoff;
        key.cutoffHz = clampCutoff(unclamped, sampleRate);
        coefficients[v] = voices[v]->coefficientsFor(key);
    }
    if (!allHeld) {
        for (size_t v = 0; v < count; ++v) {
            voices[v]->runSwept(key, control + v, input + v, output + v, frames, stride);
        }
        return output;
    }

    std::array<Memory, kMaxVoiceLanes> memories{};
    for (size_t v = 0; v < count; ++v) {
        memories[v] = voices[v]->memory;
    }
    const std::span<const Coefficients> laneCoefficients(coefficients.data(), count);
    const std::span<Memory> laneMemories(memories.data(), count);
    if (stride == kMaxVoiceLanes) {
        filterLanes<kMaxVoiceLanes / kLaneVectorWidth>(laneCoefficients, laneMemories, input, output, frames);
    } else {
        filterLanes<kMaxVoiceLanes / 2 / kLaneVectorWidth>(laneCoefficients, laneMemories, input, output, frames);
    }
    for (size_t v = 0; v < count; ++v) {
        voices[v]->memory = memories[v];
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
