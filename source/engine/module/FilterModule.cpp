#include "engine/module/FilterModule.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "common/MessageReaders.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/PortReaders.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Module {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kMinCutoffHz = 20.0;
constexpr double kMinResonance = 0.001;

// Subnormal values become +0; zeros, NaN and infinities pass unchanged.
inline double flushDenormal(double value)
{
    const double magnitude = std::fabs(value);
    return magnitude < std::numeric_limits<double>::min() && magnitude > 0.0 ? 0.0 : value;
}

} // namespace

FilterModule::Coefficients FilterModule::Coefficients::design(FilterType type, double cutoffHz, double resonance,
                                                              int sampleRate)
{
    const double w = cutoffHz * kTwoPi / sampleRate;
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
        : flushDenormal(coefficients.b1 * x1 + coefficients.b0 * input + coefficients.b2 * x2
                        - coefficients.a1 * y1 - coefficients.a2 * y2);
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
    const auto frames = static_cast<size_t>(context.bufferSize > 0 ? context.bufferSize : 0);
    const auto audio = takeAudio(*inputs[0]);
    const auto control = takeControl(*inputs[1]);
    double* output = outputBlocks.take(frames);
    const double* input = samplesToRead(audio.get(), frames, output);

    CoefficientKey key{filterType->value, 0.0, resonance->value, context.sampleRate};
    const size_t controlCount = control ? control->getValues().size() : 0;
    if (frames > 0 && controlCount == frames) {
        runSwept(key, control->getValues(), input, output, frames);
    } else if (frames > 0) {
        // One cutoff for the whole block: the parameter, or the first control value applied to it.
        const double unclamped
            = controlCount == 0 ? cutoff->value : envAmount->value * control->getValues()[0] + cutoff->value;
        key.cutoffHz = clampCutoff(unclamped, context.sampleRate);
        memory.run(coefficientsFor(key), input, output, frames);
    }
    outputs.front()->send(outputBlocks.taken());
}

void FilterModule::runSwept(CoefficientKey key, const std::vector<double>& control, const double* input,
                            double* output, size_t count)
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
        const double cutoffHz = clampCutoff(amount * control[i] + baseCutoff, key.sampleRate);
        if (!(cutoffHz == currentCutoff)) {
            current = Coefficients::design(key.type, cutoffHz, key.resonance, key.sampleRate);
            currentCutoff = cutoffHz;
        }
        output[i] = state.step(current, input[i]);
    }
    memory = state;
    key.cutoffHz = currentCutoff;
    cachedKey = key;
    cached = current;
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
    dispatcher->send(moduleInfoReply(getName(), {{"filtertype", static_cast<int>(filterType->value)},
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
    visitor.visit(*this);
}

const FilterModule::Memory& FilterModule::getMemory() const
{
    return memory;
}

} // namespace Engine::Module

namespace {
const ModuleRegistrar registrar("filter", [](std::string name) {
    return std::make_shared<Engine::Module::FilterModule>(std::move(name));
});
} // namespace
