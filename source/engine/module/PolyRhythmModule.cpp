/*
 * Builds the poly_rhythm module with 120 BPM and 4 beats per cycle as named parameters and one
 * event output, logs its creation, and registers its factory under "poly_rhythm"; its process does
 * nothing.
 */
#include "engine/module/PolyRhythmModule.hpp"

#include <memory>
#include <utility>

#include "common/Console.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Module {

PolyRhythmModule::PolyRhythmModule(std::string moduleName)
    : bpm(std::make_shared<Param<float>>("BPM", 120.0F))
    , beatsPerCycle(std::make_shared<Param<unsigned>>("BeatsPerCycle", 4U))
{
    name = std::move(moduleName);
    type = "poly_rhythm";
    // Listing the shared pointers lets getParam find them by name, and copies made by clone share
    // the same objects.
    params = {bpm, beatsPerCycle};
    outputs.push_back(std::make_shared<Port::OutputPort>("PolyRhythm Event Output", Signal::SignalType::Event));
    Common::Console::err("[PolyRhythmModule] Created '", name, "' \u2014 ", bpm->value, " BPM, ", beatsPerCycle->value,
                         " beats/cycle");
}

// Plays only once it has beats and voices, which nothing gives it.
void PolyRhythmModule::process(AudioContext&) {}

namespace {
// A namespace-scope object, so the registration runs during static initialization of this file.
const ModuleRegistrar registrar("poly_rhythm", createModule<PolyRhythmModule>);
} // namespace

} // namespace Engine::Module
