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
#include "engine/module/EnvelopeParameters.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/OneLaneProcess.hpp"
#include "engine/module/VoiceLanes.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"
#include "engine/util/VectorKernel.hpp"

namespace Engine::Module {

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

ADSRModule::Segments ADSRModule::segmentsFor(const ADSRModule& shared, int sampleRate)
{
    return Segments{shared.shape.attack->value,
                    shared.shape.decay->value,
                    shared.shape.sustain->value,
                    shared.shape.release->value,
                    segmentCoefficient(shared.shape.attack->value, sampleRate),
                    segmentCoefficient(shared.shape.decay->value, sampleRate),
                    segmentCoefficient(shared.shape.release->value, sampleRate)};
}

bool ADSRModule::holdsLevel(bool gate) const
{
    return gate ? stage == Sustain : stage == Idle;
}

namespace {

template <size_t Lanes>
[[gnu::always_inline]] inline void scaleLanes(const std::array<double, kMaxVoiceLanes>& levels, const double* input,
                                              double* output, size_t frames)
{
    std::array<double, Lanes> lanes{};
    std::copy_n(levels.begin(), Lanes, lanes.begin());
    for (size_t i = 0; i < frames; ++i) {
        const double* in = input + i * Lanes;
        double* out = output + i * Lanes;
        for (size_t v = 0; v < Lanes; ++v) {
            out[v] = in[v] * lanes[v];
        }
    }
}

} // namespace

QV_VECTOR_KERNEL
const double* ADSRModule::processVoices(std::span<ADSRModule* const> voices, const LaneBlocks& blocks)
{
    const size_t count = voices.size();
    const size_t stride = blocks.stride;
    const size_t frames = blocks.frames;
    const bool* const gates = blocks.gates;
    const double* const input = blocks.inputs[0] == nullptr ? blocks.silence : blocks.inputs[0];
    double* const output = blocks.output;
    if (count == 0 || count > stride || frames == 0) {
        return output;
    }
    const Segments segments = segmentsFor(*voices.front(), blocks.sampleRate);
    bool allHold = stride > 1;
    for (size_t v = 0; v < count; ++v) {
        allHold = allHold && voices[v]->holdsLevel(gates[v]);
    }
    if (!allHold) {
        for (size_t v = 0; v < count; ++v) {
            voices[v]->envelope(segments, gates[v], input + v, output + v, frames, stride);
        }
        return output;
    }
    // Every voice keeps its level for the block; the filler lanes get 0.
    std::array<double, kMaxVoiceLanes> levels{};
    for (size_t v = 0; v < count; ++v) {
        ADSRModule& voice = *voices[v];
        voice.level = voice.stage == Sustain ? segments.sustain : 0.0;
        levels[v] = voice.level;
    }
    if (stride == kMaxVoiceLanes) {
        scaleLanes<kMaxVoiceLanes>(levels, input, output, frames);
    } else {
        scaleLanes<kMaxVoiceLanes / 2>(levels, input, output, frames);
    }
    return output;
}

void ADSRModule::envelope(const Segments& segments, bool gate, const double* input, double* output, size_t count,
                          size_t stride)
{
    // Stage and level live in registers for the loop.
    Stage current = stage;
    double value = level;
    size_t i = 0;
    while (i < count) {
        // The gate is one value for the block, so a held sustain and a
        // finished release keep their level to the end of it.
        if (gate && current == Sustain) {
            value = segments.sustain;
            for (; i < count; ++i) {
                output[i * stride] = input[i * stride] * value;
            }
            break;
        }
        if (!gate && current == Idle) {
            value = 0.0;
            for (; i < count; ++i) {
                output[i * stride] = input[i * stride] * value;
            }
            break;
        }

        if (gate && current == Idle) {
            current = Attack;
        } else if (!gate && (current == Attack || current == Decay || current == Sustain)) {
            current = Release;
        }
        switch (current) {
        case Attack:
            value = segments.attack <= 0.0 ? 1.0 : (value - kAttackTarget) * segments.attackFactor + kAttackTarget;
            if (value >= 1.0) {
                value = 1.0;
                current = Decay;
            }
            break;
        case Decay: {
            const double target = segments.sustain - kOvershoot;
            value = segments.decay <= 0.0 ? segments.sustain : (value - target) * segments.decayFactor + target;
            if (value <= segments.sustain) {
                value = segments.sustain;
                current = Sustain;
            }
            break;
        }
        case Sustain:
            value = segments.sustain;
            break;
        case Release:
            value = segments.release <= 0.0 ? 0.0 : (value + kOvershoot) * segments.releaseFactor - kOvershoot;
            if (value <= kSilence) {
                value = 0.0;
                current = Idle;
            }
            break;
        case Idle:
            value = 0.0;
            break;
        }
        output[i * stride] = input[i * stride] * value;
        ++i;
    }
    stage = current;
    level = value;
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
