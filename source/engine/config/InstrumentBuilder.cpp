/*
 * Builds an instrument from parsed configuration records. buildInstrument asks the factory for the
 * instrument and for each module, names each module, applies its values through applyParams and
 * adds it to the instrument's inner graph. It then links ports with connectFromConfig and prepares
 * the voices. A value sets a parameter only when their types match exactly, with keyword lookup
 * for the oscillator waveform and the filter type. The count and text of clamped doubles are
 * shared by applyParams and warnOfValuesOutOfRange, and reset at the start of each build.
 */
#include "engine/config/InstrumentBuilder.hpp"

#include <optional>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "common/Console.hpp"
#include "common/ParameterRanges.hpp"
#include "common/QuotedText.hpp"
#include "engine/AudioGraph.hpp"
#include "engine/module/FilterModule.hpp"
#include "engine/module/FilterType.hpp"
#include "engine/module/IModule.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/module/OscillatorModule.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/module/WaveformType.hpp"

namespace Engine::Config {

namespace {

// Sets the parameter when it holds exactly T; any other parameter type is left alone.
template <typename T> void setIfHolds(const std::shared_ptr<Module::ParamBase>& param, const T& value)
{
    // The cast succeeds only for Param<T> itself, so a value of another type is never converted.
    if (const auto typed = std::dynamic_pointer_cast<Module::Param<T>>(param)) {
        typed->value = value;
    }
}

// Sets an enumerated parameter from its keyword; false when the keyword is unknown.
template <typename Enum> bool setKeyword(const std::shared_ptr<Module::ParamBase>& param, std::optional<Enum> value)
{
    // An empty optional means the keyword is unknown; the parameter keeps its value.
    if (!value) {
        return false;
    }
    setIfHolds(param, *value);
    return true;
}

} // namespace

InstrumentBuilder::InstrumentBuilder(ModuleFactory* factory, EventDispatcher* dispatcher)
    : factory(factory)
    , dispatcher(dispatcher)
{
}

std::shared_ptr<Module::IModule> InstrumentBuilder::buildInstrument(const InstrumentConfig& config)
{
    auto instrument = factory->create("instrument", dispatcher);
    instrument->setName(config.name);
    // Cleared per build so that the warning covers only this instrument; applyParams called on its
    // own keeps adding to the tally until the next build.
    valuesOutOfRange = 0;
    firstValueOutOfRange.clear();
    const auto built = std::dynamic_pointer_cast<Module::Instrument>(instrument);
    auto& innerGraph = built->getGraph();
    for (const auto& moduleConfig : config.modules) {
        auto module = factory->create(moduleConfig.type, dispatcher);
        Common::Console::err("Creating module of type: ", moduleConfig.type, " with initial name: ", module->getName(),
                             " and new name: ", moduleConfig.name);
        module->setName(moduleConfig.name);
        // Values are applied before the module joins the graph, and any clamping counts toward
        // this instrument's single warning.
        applyParams(module.get(), moduleConfig.params);
        innerGraph.addModule(module);
    }
    // Warned before connecting, so the warning still appears when a bad connection throws next.
    warnOfValuesOutOfRange(config.name);
    // Runs only after every module is in the graph, since connections look modules up by the names
    // just set.
    connectFromConfig(innerGraph, config.connections);
    // Here rather than at the first note, so that playing allocates nothing.
    built->prepareVoices();
    return instrument;
}

void InstrumentBuilder::applyParams(Module::IModule* module, const std::unordered_map<std::string, ParamValue>& params)
{
    const auto* parameters = dynamic_cast<const Module::Parameters*>(module);
    for (const auto& entry : params) {
        const std::string& name = entry.first; // a plain reference: clang 14 lambdas cannot capture bindings
        const ParamValue& value = entry.second;
        // A module that is not a Parameters has none, so every name given for it is warned about.
        const auto param = parameters ? parameters->getParam(name) : nullptr;
        if (!param) {
            Common::Console::warning("Warning: Parameter ", name, " not found in module ", module->getName());
            continue;
        }
        // No conversion between value types: an int never sets a double.
        std::visit(
            [&](const auto& held) {
                using Held = std::decay_t<decltype(held)>;
                if constexpr (std::is_same_v<Held, std::string>) {
                    applyStringParam(module, name, param, held);
                } else if constexpr (std::is_same_v<Held, double>) {
                    // Only double values are bounded; int and bool values reach the parameter
                    // unchanged.
                    const double bounded = Common::boundedParameter(name, held);
                    // Counts only when bounding changed the value and the parameter holds doubles;
                    // the post-increment lets only the first such value record its text. With
                    // three clamped values, the first's text is kept and the count ends at 3.
                    if (bounded != held && std::dynamic_pointer_cast<Module::Param<double>>(param)
                        && valuesOutOfRange++ == 0) {
                        std::ostringstream told;
                        told << module->getName() << "." << name << " " << held << " set to " << bounded;
                        firstValueOutOfRange = told.str();
                    }
                    setIfHolds(param, bounded);
                } else {
                    setIfHolds(param, held);
                }
            },
            value);
    }
}

void InstrumentBuilder::warnOfValuesOutOfRange(const std::string& instrumentName) const
{
    if (valuesOutOfRange == 0) {
        return;
    }
    // A count of 3 gives " (and 2 more)"; a count of 1 gives nothing extra.
    const std::string more
        = valuesOutOfRange > 1 ? " (and " + std::to_string(valuesOutOfRange - 1) + " more)" : std::string();
    Common::Console::warning("Warning: Values out of range in instrument ", Common::quoted(instrumentName),
                             ", kept within their ranges: ", Common::quoted(firstValueOutOfRange), more);
}

void InstrumentBuilder::applyStringParam(Module::IModule* module, const std::string& name,
                                         const std::shared_ptr<Module::ParamBase>& param, const std::string& text)
{
    // A text parameter takes the string as written, before any keyword lookup.
    if (const auto textParam = std::dynamic_pointer_cast<Module::Param<std::string>>(param)) {
        textParam->value = text;
        return;
    }
    // Keywords are read only for the oscillator's "waveform" and the filter's "type"; other text
    // for a non-text parameter ends in the mismatch warning.
    if (dynamic_cast<Module::OscillatorModule*>(module) && name == "waveform") {
        if (!setKeyword(param, Module::waveformNamed(text))) {
            Common::Console::warning("Warning: Unknown waveform type ", text, " for parameter ", name, " in module ",
                                     module->getName());
        }
        return;
    }
    if (dynamic_cast<Module::FilterModule*>(module) && name == "type") {
        if (!setKeyword(param, Module::filterTypeNamed(text))) {
            Common::Console::warning("Warning: Unknown filter type ", text, " for parameter ", name, " in module ",
                                     module->getName());
        }
        return;
    }
    Common::Console::warning("Warning: Type mismatch for parameter ", name, " in module ", module->getName());
}

void InstrumentBuilder::connectFromConfig(AudioGraph& graph, const std::vector<ConnectionConfig>& connections)
{
    for (const auto& connection : connections) {
        const auto source = graph.findModule(connection.fromModule);
        const auto destination = graph.findModule(connection.toModule);
        if (!source || !destination) {
            // Connections made before the failing one stay made; this is std::runtime_error, not
            // ParseError.
            throw std::runtime_error("Invalid module name in connection");
        }
        const auto output = source->getOutputPort(connection.fromPort);
        const auto input = destination->getInputPort(connection.toPort);
        if (!output || !input) {
            throw std::runtime_error("Invalid port name in connection");
        }
        output->connect(input);
    }
}

} // namespace Engine::Config
