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
        return std::sin(p * kTwoPi);
    case WaveformType::Square:
        return p < 0.5 ? 1.0 : -1.0;
    case WaveformType::Triangle:
        return std::fabs(p - 0.5) * 4.0 - 1.0;
    case WaveformType::Sawtooth:
        return 2.0 * p - 1.0;
    case WaveformType::Noise:
        return std::rand() / static_cast<double>(RAND_MAX) * 2.0 - 1.0;
    }
    return 0.0;
}

void OscillatorModule::process(AudioContext& context)
{
    const double base = context.frequency * std::pow(2.0, pitch->value / 12.0);
    context.frequency = base;

    const std::vector<double> control = takeControlValues(*inputs.front());
    const auto frames = static_cast<size_t>(context.bufferSize > 0 ? context.bufferSize : 0);
    const double sampleRate = context.sampleRate;
    const double unbentStep = base / sampleRate;
    const WaveformType type = waveform->value;
    double p = phase;
    std::vector<double> block(frames);
    for (size_t i = 0; i < frames; ++i) {
        double step = unbentStep;
        if (!control.empty()) {
            // A list shorter than the block holds its last value.
            const double value = control[std::min(i, control.size() - 1)];
            step = base * std::pow(2.0, (value - 1.0) * kSemitonesPerControlUnit / 12.0) / sampleRate;
        }
        block[i] = waveformValue(type, p);
        p += step;
        // Wraps into [0, 1) whatever the step, even past the sample rate.
        if (p >= 1.0 || p < 0.0) {
            p -= std::floor(p);
        }
    }
    phase = p;

    if (outputs.empty()) {
        std::cerr << "OscillatorModule: no output port 0 available\n";
        return;
    }
    outputs.front()->send(std::make_shared<Signal::AudioSignal>(std::move(block), frames));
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
