// An instrument file from anywhere, read and built as the engine's
// "instr_path" handler does, then played for a few blocks after a note-on.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>

#include "common/EventDispatcher.hpp"
#include "engine/AudioContext.hpp"
#include "engine/config/InstrumentBuilder.hpp"
#include "engine/config/InstrumentConfig.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "support/Scratch.hpp"

namespace {

constexpr int kBlocksPlayed = 3;

void play(Engine::Module::Instrument& instrument)
{
    if (instrument.getInputs().empty()) {
        return;
    }
    instrument.getInputs().at(0)->push(
        std::make_shared<Engine::Signal::EventSignal>(Engine::Signal::EventType::NoteOn, 60, 100));
    AudioContext context;
    for (int i = 0; i < kBlocksPlayed; ++i) {
        instrument.process(context);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& scratch = FuzzSupport::Scratch::get();
    const auto file = scratch.write("instrument.json", std::string_view(reinterpret_cast<const char*>(data), size));
    // The handlers the modules subscribe go with the dispatcher.
    EventDispatcher dispatcher(nullptr, nullptr);
    try {
        const auto config = Engine::Config::loadInstrumentConfig(file);
        Engine::Config::InstrumentBuilder builder(&ModuleFactory::getInstance(), &dispatcher);
        const auto built = builder.buildInstrument(config);
        if (const auto instrument = std::dynamic_pointer_cast<Engine::Module::Instrument>(built)) {
            play(*instrument);
        }
    } catch (const std::exception&) {
        // Refusing the file is what a bad file must get; the handler logs it.
    }
    return 0;
}
