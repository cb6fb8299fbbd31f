#include "engine/module/OscillatorModule.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Events.hpp"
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
// Each unit of control value away from 1 moves the pitch by two octaves.
constexpr double kSemitonesPerControlUnit = 24.0;
// Any value that names no waveform: the oscillator is silent.
constexpr auto kNoWaveform = static_cast<WaveformType>(-1);

// One waveform, known when the loop is compiled.
template <WaveformType Type>
double valueAt(double p)
{
    if constexpr (Type == WaveformType::Sine) {
        return std::sin(p * kTwoPi);
    } else if constexpr (Type == WaveformType::Square) {
        return p < 0.5 ? 1.0 : -1.0;
    } else if constexpr (Type == WaveformType::Triangle) {
        return std::fabs(p - 0.5) * 4.0 - 1.0;
    } else if constexpr (Type == WaveformType::Sawtooth) {
        return 2.0 * p - 1.0;
    } else if constexpr (Type == WaveformType::Noise) {
        return std::rand() / static_cast<double>(RAND_MAX) * 2.0 - 1.0;
    } else {
        return 0.0;
    }
}

// Wraps into [0, 1) whatever the step, even past the sample rate.
inline double wrapPhase(double p)
{
    if (p >= 1.0 || p < 0.0) [[unlikely]] {
        p -= std::floor(p);
    }
    return p;
}

// The block from phase p at a fixed step; returns the phase after it.
template <WaveformType Type>
double runSteady(double p, double step, double* samples, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        samples[i] = valueAt<Type>(p);
        p = wrapPhase(p + step);
    }
    return p;
}

// The block from phase p with the frequency bent frame by frame by the
// control curve (a list shorter than the block holds its last value). The
// step is worked out again only when the control value changes.
template <WaveformType Type>
double runBent(double p, double base, double sampleRate, const std::vector<double>& control, double* samples,
               size_t count)
{
    double lastValue = control.front();
    double step = base * std::pow(2.0, (lastValue - 1.0) * kSemitonesPerControlUnit / 12.0) / sampleRate;
    for (size_t i = 0; i < count; ++i) {
        const double value = control[std::min(i, control.size() - 1)];
        if (!(value == lastValue)) {
            step = base * std::pow(2.0, (value - 1.0) * kSemitonesPerControlUnit / 12.0) / sampleRate;
            lastValue = value;
        }
        samples[i] = valueAt<Type>(p);
        p = wrapPhase(p + step);
    }
    return p;
}

template <WaveformType Type>
double runBlock(double p, double base, double sampleRate, const std::vector<double>& control, double* samples,
                size_t count)
{
    if (control.empty()) {
        return runSteady<Type>(p, base / sampleRate, samples, count);
    }
    return runBent<Type>(p, base, sampleRate, control, samples, count);
}

} // namespace

OscillatorModule::OscillatorModule() : OscillatorModule("OscillatorModule") {}

OscillatorModule::OscillatorModule(std::string moduleName)
    : waveform(std::make_shared<Param<WaveformType>>("waveform", WaveformType::Sine))
    , pitch(std::make_shared<Param<double>>("pitch", 0.0))
{
    params = {waveform, pitch};
    outputs.push_back(std::make_shared<Port::OutputPort>("out", Signal::SignalType::Audio));
    inputs.push_back(std::make_shared<Port::InputPort>("freqcv", Signal::SignalType::Control));
    name = std::move(moduleName);
}

IModule* OscillatorModule::clone() const
{
    return new OscillatorModule(*this);
}

double OscillatorModule::waveformValue(WaveformType type, double p)
{
    switch (type) {
    case WaveformType::Sine:
        return valueAt<WaveformType::Sine>(p);
    case WaveformType::Square:
        return valueAt<WaveformType::Square>(p);
    case WaveformType::Triangle:
        return valueAt<WaveformType::Triangle>(p);
    case WaveformType::Sawtooth:
        return valueAt<WaveformType::Sawtooth>(p);
    case WaveformType::Noise:
        return valueAt<WaveformType::Noise>(p);
    }
    return valueAt<kNoWaveform>(p);
}

void OscillatorModule::process(AudioContext& context)
{
    const double base = context.frequency * std::pow(2.0, pitch->value / 12.0);
    context.frequency = base;

    const auto controlSignal = takeControl(*inputs.front());
    static const std::vector<double> noControl;
    const std::vector<double>& control = controlSignal ? controlSignal->getValues() : noControl;
    const auto frames = static_cast<size_t>(context.bufferSize > 0 ? context.bufferSize : 0);
    const double sampleRate = context.sampleRate;
    // Without an output the samples go to a block that is never sent.
    double* samples = outputBlocks.take(frames);
    switch (waveform->value) {
    case WaveformType::Sine:
        phase = runBlock<WaveformType::Sine>(phase, base, sampleRate, control, samples, frames);
        break;
    case WaveformType::Square:
        phase = runBlock<WaveformType::Square>(phase, base, sampleRate, control, samples, frames);
        break;
    case WaveformType::Triangle:
        phase = runBlock<WaveformType::Triangle>(phase, base, sampleRate, control, samples, frames);
        break;
    case WaveformType::Sawtooth:
        phase = runBlock<WaveformType::Sawtooth>(phase, base, sampleRate, control, samples, frames);
        break;
    case WaveformType::Noise:
        phase = runBlock<WaveformType::Noise>(phase, base, sampleRate, control, samples, frames);
        break;
    default:
        phase = runBlock<kNoWaveform>(phase, base, sampleRate, control, samples, frames);
        break;
    }

    if (outputs.empty()) {
        std::cerr << "OscillatorModule: no output port 0 available\n";
        return;
    }
    outputs.front()->send(outputBlocks.taken());
}

void OscillatorModule::subscribe()
{
    subscribeWhileAlive(Events::ModuleUpdated, &OscillatorModule::onModuleUpdated);
}

void OscillatorModule::onModuleUpdated(const nlohmann::json& data)
{
    if (!isUpdateFor(data, getName())) {
        return;
    }
    const std::string parameter = Common::readString(data, "parameter");
    const nlohmann::json& value = Common::requireKey(data, "value");
    if (parameter == "waveform") {
        setWaveform(value);
    } else if (parameter == "pitch") {
        pitch->value = Common::readDouble(value);
    }
}

void OscillatorModule::setWaveform(const nlohmann::json& value)
{
    if (value.is_string()) {
        const std::string text = Common::readString(value);
        if (const auto type = waveformNamed(text)) {
            waveform->value = *type;
            return;
        }
        std::cerr << "\033[33mWarning: Unknown waveform type " << text << " for parameter waveform in module "
                  << getName() << "\033[0m" << std::endl;
    } else if (value.is_number_integer()) {
        // Codes 0 to 3 only: noise is chosen by its name.
        const double code = Common::readDouble(value);
        if (code >= 0.0 && code <= 3.0) {
            waveform->value = static_cast<WaveformType>(static_cast<int>(code));
        }
    }
}

void OscillatorModule::accept(IVisitor& visitor)
{
    visitor.visit(*this);
}

double OscillatorModule::getPhase() const
{
    return phase;
}

} // namespace Engine::Module

namespace {
const ModuleRegistrar registrar("oscillator", [](std::string name) {
    return std::make_shared<Engine::Module::OscillatorModule>(std::move(name));
});
} // namespace
