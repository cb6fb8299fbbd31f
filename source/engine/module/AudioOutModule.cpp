/*
 * Opens the sound device on creation. Each processing hands the audio block on its input to the
 * backend's write, after first passing the same samples to the event emitter if there is one.
 */
#include "engine/module/AudioOutModule.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

#include "common/AudioWaveEvent.hpp"
#include "engine/IVisitor.hpp"
#include "engine/core/AudioOutputBackendFactory.hpp"
#include "engine/core/IEventEmitter.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/ModuleType.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Module {

namespace {

constexpr ModuleType kType{"audio_out"};

} // namespace

AudioOutModule::AudioOutModule(std::string moduleName)
{
    name = std::move(moduleName);
    backend = Core::AudioOutputBackendFactory::create();
    if (!backend) {
        // Only a missing backend throws; a device that fails to open is just recorded.
        throw std::runtime_error(kOpenFailure);
    }
    deviceOpenedAtStart = backend->open();
    inputs.push_back(std::make_shared<Port::InputPort>("AudioIn", Signal::SignalType::Audio));
}

void AudioOutModule::process(AudioContext&)
{
    if (inputs.empty()) {
        return;
    }
    // A null signal, or one that is not audio, is skipped without writing.
    const auto block = std::dynamic_pointer_cast<Signal::AudioSignal>(inputs[0]->receive());
    if (!block) {
        return;
    }
    // Read in place: the block is held until the write returns.
    const std::vector<double>& samples = block->view();
    if (eventEmitter != nullptr) {
        eventEmitter->emit(std::make_unique<Common::AudioWaveEvent>(samples, samples.size()));
    }
    // Adds what write returns, the frames the device took, rather than the block's length.
    framesWritten += backend->write(samples.data(), samples.size());
}

void AudioOutModule::accept(IVisitor& visitor)
{
    visitor.visit(*this, kType);
}

namespace {
const ModuleRegistrar registrar(kType, createModule<AudioOutModule>);
} // namespace

} // namespace Engine::Module
