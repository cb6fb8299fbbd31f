#include "engine/module/ADSRModule.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "common/Events.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/PortReaders.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"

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

} // namespace

ADSRModule::ADSRModule(std::string moduleName)
    : attack(std::make_shared<Param<double>>("attack", 0.1))
    , decay(std::make_shared<Param<double>>("decay", 0.1))
    , sustain(std::make_shared<Param<double>>("sustain", 0.5))
    , release(std::make_shared<Param<double>>("release", 0.5))
    , stage(Idle)
    , level(0.0)
{
    params = {attack, decay, sustain, release};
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
    const auto frames = static_cast<size_t>(context.bufferSize > 0 ? context.bufferSize : 0);
    std::vector<double> block = takeAudioBlock(*inputs.front(), frames);

    const Coefficients coefficients{segmentCoefficient(attack->value, context.sampleRate),
                                    segmentCoefficient(decay->value, context.sampleRate),
                                    segmentCoefficient(release->value, context.sampleRate)};
    for (double& sample : block) {
        followGate(context.gate);
        sample *= nextLevel(coefficients);
    }
    outputs.front()->send(std::make_shared<Signal::AudioSignal>(std::move(block), frames));
}

void ADSRModule::followGate(bool gate)
{
    if (gate && stage == Idle) {
        stage = Attack;
    } else if (!gate && (stage == Attack || stage == Decay || stage == Sustain)) {
        stage = Release;
    }
}

double ADSRModule::nextLevel(const Coefficients& coefficients)
{
    const double sustainLevel = sustain->value;
    switch (stage) {
    case Attack:
        level = attack->value <= 0.0 ? 1.0 : (level - kAttackTarget) * coefficients.attack + kAttackTarget;
        if (level >= 1.0) {
            level = 1.0;
            stage = Decay;
        }
        break;
    case Decay: {
        const double target = sustainLevel - kOvershoot;
        level = decay->value <= 0.0 ? sustainLevel : (level - target) * coefficients.decay + target;
        if (level <= sustainLevel) {
            level = sustainLevel;
            stage = Sustain;
        }
        break;
    }
    case Sustain:
        level = sustainLevel;
        break;
    case Release:
        level = release->value <= 0.0 ? 0.0 : (level + kOvershoot) * coefficients.release - kOvershoot;
        if (level <= kSilence) {
            level = 0.0;
            stage = Idle;
        }
        break;
    case Idle:
        level = 0.0;
        break;
    }
    return level;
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
    dispatcher->send(moduleInfoReply(getName(), valuesByName({attack, decay, sustain, release})));
}

void ADSRModule::onModuleUpdated(const nlohmann::json& data)
{
    if (!isUpdateFor(data, getName())) {
        return;
    }
    forEachMember(data, "value", [this](const std::string& key, const nlohmann::json& value) {
        setDoubleParam(*this, key, value);
    });
}

void ADSRModule::accept(IVisitor& visitor)
{
    visitor.visit(*this);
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
const ModuleRegistrar registrar("adsr", [](std::string name) {
    return std::make_shared<Engine::Module::ADSRModule>(std::move(name));
});
} // namespace
