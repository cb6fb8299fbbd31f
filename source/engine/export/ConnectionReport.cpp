/*
 * Turns a graph's connections into report rows. Index passes come first: connections grouped by
 * source port, the set of destination ports, and the module listing each input port. The row pass
 * then walks the modules in order and emits each module's output rows before the rows for its
 * unconnected inputs.
 */
#include "engine/export/ConnectionReport.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/AudioGraph.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine {

namespace {

std::shared_ptr<ConnectionInfo> makeRow(std::string fromModule, std::string fromPort, std::string toModule,
                                        std::string toPort, int signalType)
{
    auto row = std::make_shared<ConnectionInfo>();
    row->fromModule = std::move(fromModule);
    row->fromPort = std::move(fromPort);
    row->toModule = std::move(toModule);
    row->toPort = std::move(toPort);
    row->type = Signal::signalTypeName(signalType);
    return row;
}

} // namespace

std::vector<std::shared_ptr<ConnectionInfo>> reportConnections(const AudioGraph& graph)
{
    // Keyed by port pointer, so a row is found only for the very port objects the modules list;
    // each output's connections keep the graph's order.
    std::unordered_map<const Port::Port*, std::vector<const Port::Connection*>> leaving;
    std::unordered_set<const Port::Port*> arriving;
    for (const auto& connection : graph.getConnections()) {
        leaving[connection->getSource().get()].push_back(connection.get());
        arriving.insert(connection->getDestination().get());
    }
    std::unordered_map<const Port::Port*, const Module::IModule*> inputOwner;
    for (const auto& module : graph.getModules()) {
        for (const auto& input : module->getInputs()) {
            // try_emplace keeps the first owner when one input port object is listed by several
            // modules.
            inputOwner.try_emplace(input.get(), module.get());
        }
    }

    std::vector<std::shared_ptr<ConnectionInfo>> rows;
    for (const auto& module : graph.getModules()) {
        const std::string moduleName = module->getName();
        for (const auto& output : module->getOutputs()) {
            const auto found = leaving.find(output.get());
            if (found == leaving.end()) {
                rows.push_back(makeRow(moduleName, output->getName(), "none", "", output->getType()));
                continue;
            }
            for (const Port::Connection* connection : found->second) {
                const auto destination = connection->getDestination();
                // A destination that no module of this graph lists gives a row with empty module
                // and port names.
                const auto owner = inputOwner.find(destination.get());
                const bool owned = owner != inputOwner.end();
                // The row's type is always the output's, whatever the input's type.
                rows.push_back(makeRow(moduleName, output->getName(), owned ? owner->second->getName() : "",
                                       owned ? destination->getName() : "", output->getType()));
            }
        }
        for (const auto& input : module->getInputs()) {
            if (!arriving.contains(input.get())) {
                rows.push_back(makeRow("none", "", moduleName, input->getName(), input->getType()));
            }
        }
    }
    return rows;
}

std::vector<std::shared_ptr<ConnectionInfo>> reportConnections(const AudioGraph& graph, int instrumentId)
{
    // Id 0, a name with no match, or a match that is not an Instrument all fall back to the outer
    // graph; the lookup is by containment, so the text for id 1 is also contained in a name like
    // instrument_12.
    if (instrumentId != 0) {
        const auto found = graph.findModuleNameContaining("instrument_" + std::to_string(instrumentId));
        if (const auto instrument = std::dynamic_pointer_cast<Module::Instrument>(found)) {
            return reportConnections(instrument->getGraph());
        }
    }
    return reportConnections(graph);
}

} // namespace Engine
