#include "engine/module/OscillatorModule.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Console.hpp"
#include "common/Events.hpp"
#include "common/MessageReaders.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/ExportedParameter.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/PortReaders.hpp"
#include "engine/module/VoiceLanes.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"
#include "engine/util/MathConstants.hpp"
#include "engine/util/VectorKernel.hpp"

namespace Engine::Module {

namespace {

// Each unit of control value away from 1 moves the pitch by two octaves.
constexpr double kSemitonesPerControlUnit = 24.0;
// Any value that names no waveform: the oscillator is silent.
constexpr auto kNoWaveform = static_cast<WaveformType>(-1);

// One waveform, known when the loop is compiled.
template <WaveformType Type> double valueAt(double p, NoiseGenerator& noise)
{
    if constexpr (Type == WaveformType::Sine) {
        return std::sin(p * Util::kTwoPi);
    } else if constexpr (Type == WaveformType::Square) {
        return p < 0.5 ? 1.0 : -1.0;
    } else if constexpr (Type == WaveformType::Triangle) {
        return std::fabs(p - 0.5) * 4.0 - 1.0;
    } else if constexpr (Type == WaveformType::Sawtooth) {
        return 2.0 * p - 1.0;
    } else if constexpr (Type == WaveformType::Noise) {
        return noise.next();
    } else {
        (void)noise;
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

// The block from phase p at a fixed step; returns the phase after it. The
// i-th sample is written at i * stride.
template <WaveformType Type>
double runSteady(double p, double step, double* samples, size_t count, size_t stride, NoiseGenerator& noise)
{
    for (size_t i = 0; i < count; ++i) {
        samples[i * stride] = valueAt<Type>(p, noise);
        p = wrapPhase(p + step);
    }
    return p;
}

// The block from phase p with the frequency bent frame by frame by the
// control curve (a list shorter than the block holds its last value). The
// step is worked out again only when the control value changes. The i-th
// control value and sample are at i * stride.
template <WaveformType Type>
double runBent(double p, double base, double sampleRate, const double* control, size_t controlCount, double* samples,
               size_t count, size_t stride, NoiseGenerator& noise)
{
    double lastValue = control[0];
    double step = base * std::pow(2.0, (lastValue - 1.0) * kSemitonesPerControlUnit / 12.0) / sampleRate;
    for (size_t i = 0; i < count; ++i) {
        const double value = control[std::min(i, controlCount - 1) * stride];
        if (!(value == lastValue)) {
            step = base * std::pow(2.0, (value - 1.0) * kSemitonesPerControlUnit / 12.0) / sampleRate;
            lastValue = value;
        }
        samples[i * stride] = valueAt<Type>(p, noise);
        p = wrapPhase(p + step);
    }
    return p;
}

// `control` holds `controlCount` values; none when it is 0.
template <WaveformType Type>
double runBlock(double p, double base, double sampleRate, const double* control, size_t controlCount, double* samples,
                size_t count, size_t stride, NoiseGenerator& noise)
{
    if (controlCount == 0) {
        return runSteady<Type>(p, base / sampleRate, samples, count, stride, noise);
    }
    return runBent<Type>(p, base, sampleRate, control, controlCount, samples, count, stride, noise);
}

// The block of one voice, from phase p; returns the phase after it.
double runWaveform(WaveformType type, double p, double base, double sampleRate, const double* control,
                   size_t controlCount, double* samples, size_t count, size_t stride, NoiseGenerator& noise)
{
    switch (type) {
    case WaveformType::Sine:
        return runBlock<WaveformType::Sine>(p, base, sampleRate, control, controlCount, samples, count, stride, noise);
    case WaveformType::Square:
        return runBlock<WaveformType::Square>(p, base, sampleRate, control, controlCount, samples, count, stride,
                                              noise);
    case WaveformType::Triangle:
        return runBlock<WaveformType::Triangle>(p, base, sampleRate, control, controlCount, samples, count, stride,
                                                noise);
    case WaveformType::Sawtooth:
        return runBlock<WaveformType::Sawtooth>(p, base, sampleRate, control, controlCount, samples, count, stride,
                                                noise);
    case WaveformType::Noise:
        return runBlock<WaveformType::Noise>(p, base, sampleRate, control, controlCount, samples, count, stride, noise);
    }
    return runBlock<kNoWaveform>(p, base, sampleRate, control, controlCount, samples, count, stride, noise);
}

// Voices side by side at fixed steps: the phases of the lanes advance
// together, frame by frame, each lane computed as valueAt and wrapPhase
// compute it. Every phase and step is in [0, 1) (inLane), so every sum is
// below 2 and wrapPhase's floor is 1 wherever it wraps: the wrap is a
// subtraction of 1 without a branch.
template <WaveformType Type, size_t Vectors>
[[gnu::always_inline]] inline void
runSteadyLanes(std::array<double, kMaxVoiceLanes>& phases, const std::array<double, kMaxVoiceLanes>& steps,
               const std::array<NoiseGenerator*, kMaxVoiceLanes>& noises, double* output, size_t frames)
{
    LaneVector p[Vectors];
    LaneVector step[Vectors];
    std::memcpy(p, phases.data(), sizeof p);
    std::memcpy(step, steps.data(), sizeof step);
    const LaneVector one = LaneVector{} + 1.0;
    for (size_t i = 0; i < frames; ++i) {
        for (size_t k = 0; k < Vectors; ++k) {
            LaneVector value{};
            if constexpr (Type == WaveformType::Sawtooth) {
                value = 2.0 * p[k] - 1.0;
            } else if constexpr (Type == WaveformType::Square) {
                value = p[k] < 0.5 ? one : -one;
            } else if constexpr (Type == WaveformType::Triangle) {
                // As fabs for every number: only the sign of a zero differs,
                // and either zero gives -1.
                const LaneVector offset = p[k] - 0.5;
                value = (offset < 0.0 ? -offset : offset) * 4.0 - 1.0;
            } else {
                for (size_t lane = 0; lane < kLaneVectorWidth; ++lane) {
                    value[lane] = valueAt<Type>(p[k][lane], *noises[k * kLaneVectorWidth + lane]);
                }
            }
            std::memcpy(output + (i * Vectors + k) * kLaneVectorWidth, &value, sizeof value);
            const LaneVector next = p[k] + step[k];
            p[k] = next >= 1.0 ? next - 1.0 : next;
        }
    }
    std::memcpy(phases.data(), p, sizeof p);
}

template <WaveformType Type>
[[gnu::always_inline]] inline void
runSteadyLanes(std::array<double, kMaxVoiceLanes>& phases, const std::array<double, kMaxVoiceLanes>& steps,
               const std::array<NoiseGenerator*, kMaxVoiceLanes>& noises, double* output, size_t frames, size_t stride)
{
    if (stride == kMaxVoiceLanes) {
        runSteadyLanes<Type, kMaxVoiceLanes / kLaneVectorWidth>(phases, steps, noises, output, frames);
    } else {
        runSteadyLanes<Type, kMaxVoiceLanes / 2 / kLaneVectorWidth>(phases, steps, noises, output, frames);
    }
}

nlohmann::json exportParameters(const IModule& module)
{
    nlohmann::json parameters = nlohmann::json::object();
    if (const auto waveform = exportedParam<WaveformType>(module, "waveform")) {
        parameters["waveform"] = static_cast<int>(*waveform);
    }
    if (const auto pitch = exportedParam<double>(module, "pitch")) {
        parameters["pitch"] = *pitch;
    }
    return parameters;
}

constexpr VoiceKernel kKernel = voiceKernelFor<OscillatorModule>(Signal::SignalType::Audio);
constexpr ModuleType kType{"oscillator", exportParameters, &kKernel};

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
    auto* copy = new OscillatorModule(*this);
    copy->noise = noise.split();
    return copy;
}

double OscillatorModule::waveformValue(WaveformType type, double p, NoiseGenerator& noise)
{
    switch (type) {
    case WaveformType::Sine:
        return valueAt<WaveformType::Sine>(p, noise);
    case WaveformType::Square:
        return valueAt<WaveformType::Square>(p, noise);
    case WaveformType::Triangle:
        return valueAt<WaveformType::Triangle>(p, noise);
    case WaveformType::Sawtooth:
        return valueAt<WaveformType::Sawtooth>(p, noise);
    case WaveformType::Noise:
        return valueAt<WaveformType::Noise>(p, noise);
    }
    return valueAt<kNoWaveform>(p, noise);
}

void OscillatorModule::process(AudioContext& context)
{
    const auto controlSignal = takeControl(*inputs.front());
    const auto frames = context.frameCount();
    // Without an output the samples go to a block that is never sent.
    LaneBlocks block = oneLane(context.frequency, context.gate, outputBlocks.take(frames), frames, context.sampleRate);
    if (controlSignal && !controlSignal->getValues().empty()) {
        block.inputs[0] = controlSignal->getValues().data();
        block.controlCount = controlSignal->getValues().size();
    }
    OscillatorModule* const self = this;
    processVoices(std::span<OscillatorModule* const>(&self, 1), block);

    if (outputs.empty()) {
        Common::Console::err("OscillatorModule: no output port 0 available");
        return;
    }
    outputs.front()->send(outputBlocks.taken());
}

QV_VECTOR_KERNEL
const double* OscillatorModule::processVoices(std::span<OscillatorModule* const> voices, const LaneBlocks& blocks)
{
    const size_t count = voices.size();
    const size_t stride = blocks.stride;
    const size_t frames = blocks.frames;
    double* const frequencies = blocks.frequencies;
    const double* const control = blocks.inputs[0];
    double* const output = blocks.output;
    if (count == 0 || count > stride) {
        return output;
    }
    const OscillatorModule& shared = *voices.front();
    const double ratio = std::pow(2.0, shared.pitch->value / 12.0);
    const double rate = blocks.sampleRate;
    const WaveformType type = shared.waveform->value;
    for (size_t v = 0; v < count; ++v) {
        frequencies[v] *= ratio;
    }
    const auto inLane = [](double value) {
        return value >= 0.0 && value < 1.0;
    };
    bool sideBySide = stride > 1 && control == nullptr
        && (type == WaveformType::Sine || type == WaveformType::Square || type == WaveformType::Triangle
            || type == WaveformType::Sawtooth || type == WaveformType::Noise);
    for (size_t v = 0; v < count && sideBySide; ++v) {
        sideBySide = inLane(voices[v]->phase) && inLane(frequencies[v] / rate);
    }
    if (!sideBySide) {
        const size_t controlCount = control == nullptr ? 0 : blocks.controlCount;
        for (size_t v = 0; v < count; ++v) {
            OscillatorModule& voice = *voices[v];
            voice.phase
                = runWaveform(type, voice.phase, frequencies[v], rate, control == nullptr ? nullptr : control + v,
                              controlCount, output + v, frames, stride, voice.noise);
        }
        return output;
    }
    // The filler lanes stand still at phase 0 and draw from a generator of their own.
    std::array<double, kMaxVoiceLanes> phases{};
    std::array<double, kMaxVoiceLanes> steps{};
    NoiseGenerator filler;
    std::array<NoiseGenerator*, kMaxVoiceLanes> noises{};
    noises.fill(&filler);
    for (size_t v = 0; v < count; ++v) {
        phases[v] = voices[v]->phase;
        steps[v] = frequencies[v] / rate;
        noises[v] = &voices[v]->noise;
    }
    switch (type) {
    case WaveformType::Sine:
        runSteadyLanes<WaveformType::Sine>(phases, steps, noises, output, frames, stride);
        break;
    case WaveformType::Square:
        runSteadyLanes<WaveformType::Square>(phases, steps, noises, output, frames, stride);
        break;
    case WaveformType::Triangle:
        runSteadyLanes<WaveformType::Triangle>(phases, steps, noises, output, frames, stride);
        break;
    case WaveformType::Sawtooth:
        runSteadyLanes<WaveformType::Sawtooth>(phases, steps, noises, output, frames, stride);
        break;
    case WaveformType::Noise:
        runSteadyLanes<WaveformType::Noise>(phases, steps, noises, output, frames, stride);
        break;
    }
    for (size_t v = 0; v < count; ++v) {
        voices[v]->phase = phases[v];
    }
    return output;
}

WaveformType OscillatorModule::getWaveform() const
{
    return waveform->value;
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
        Common::Console::warning("Warning: Unknown waveform type ", text, " for parameter waveform in module ",
                                 getName());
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
    visitor.visit(*this, kType);
}

double OscillatorModule::getPhase() const
{
    return phase;
}

} // namespace Engine::Module

namespace {
const ModuleRegistrar registrar(Engine::Module::kType, [](std::string name) {
    return std::make_shared<Engine::Module::OscillatorModule>(std::move(name));
});
} // namespace
