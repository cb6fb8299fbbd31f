#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/config/InstrumentConfig.hpp"

class EventDispatcher;
class ModuleFactory;

namespace Engine {
class AudioGraph;
}

namespace Engine::Module {
class IModule;
class ParamBase;
} // namespace Engine::Module

namespace Engine::Config {

// Turns an instrument file's records into an Instrument: creates it and its
// modules through the factory (so they subscribe to the dispatcher at once),
// names them "<file name>_<id>", applies the file's parameter values and links
// the ports the file names. The links are port links only, not graph
// connections. Engine main thread only.
class InstrumentBuilder {
public:
    InstrumentBuilder(ModuleFactory* factory, EventDispatcher* dispatcher);

    // The new instrument, in no graph yet. Throws when a module type is
    // unknown or a connection names a module or port that does not exist.
    std::shared_ptr<Module::IModule> buildInstrument(const InstrumentConfig& config);

    // Unknown names and text values that fit no parameter give a yellow
    // warning; an int, double or bool for a parameter of another type is
    // ignored. A number outside its parameter's range (Common::kParameterRanges)
    // is kept within it, and counted for the one warning of buildInstrument.
    void applyParams(Module::IModule* module, const std::unordered_map<std::string, ParamValue>& params);
    void applyStringParam(Module::IModule* module, const std::string& name,
                          const std::shared_ptr<Module::ParamBase>& param, const std::string& text);

    void connectFromConfig(AudioGraph& graph, const std::vector<ConnectionConfig>& connections);

private:
    void warnOfValuesOutOfRange(const std::string& instrumentName) const;

    ModuleFactory* factory;
    EventDispatcher* dispatcher;
    // The values of the instrument being built that lay outside their range.
    std::size_t valuesOutOfRange = 0;
    std::string firstValueOutOfRange;
};

} // namespace Engine::Config
