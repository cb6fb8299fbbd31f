/*
 * Builds the debug sink with one audio input. It prints each sample of every audio block it takes,
 * one console line per sample with its index.
 */
#include "engine/module/DebugModule.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "common/Console.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/PortReaders.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Module {

DebugModule::DebugModule(std::string moduleName)
{
    name = std::move(moduleName);
    inputs.push_back(std::make_shared<Port::InputPort>("Debug Input", Signal::SignalType::Audio));
}

void DebugModule::process(AudioContext&)
{
    // Reports an absent or null first port instead of reading through it.
    if (inputs.empty() || !inputs.front()) {
        Common::Console::err("DebugModule: no input port 0 available");
        return;
    }
    // Every audio signal is an AudioSignal, whose type code is Audio.
    const auto audio = takeAudio(*inputs.front());
    if (!audio) {
        return;
    }
    const std::vector<double> samples = audio->getSamples();
    for (size_t i = 0; i < samples.size(); ++i) {
        Common::Console::out("DebugModule Sample [", i, "]: ", samples[i]);
    }
}

namespace {
// Registered by its key alone, with no ModuleType, and its accept() does nothing.
const ModuleRegistrar registrar("debug", createModule<DebugModule>);
} // namespace

} // namespace Engine::Module
