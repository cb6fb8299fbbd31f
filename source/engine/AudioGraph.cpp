/*
 * Keeps a graph's modules and recorded connections, and derives the order a pass runs them in.
 * Every change to the modules or connections ends in updateExecutionOrder. It maps each port
 * object to its module's index and position through placePorts, turns connections into
 * module-to-module edges, and sorts them; a cycle leaves the order empty. clone() reuses the same
 * port map to find each connection's ports at the same module index and position among the copies.
 * The graph only records connections; the ports themselves are linked through OutputPort::connect.
 */
#include "engine/AudioGraph.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "common/Console.hpp"

namespace Engine {

namespace {

using ModuleList = std::vector<std::shared_ptr<Module::IModule>>;

// Where a port object sits: the index of its module and its position in that
// module's input or output list.
struct PortPlace {
    // Index into the module list that placePorts was given.
    size_t module;
    // Index into getInputs() or getOutputs(); which list is not recorded, so callers choose it by
    // the port's direction.
    size_t position;
};

using PortPlaces = std::unordered_map<const Port::Port*, PortPlace>;

// Every port of the modules, by object; a later module holding the same port
// replaces an earlier one.
PortPlaces placePorts(const ModuleList& modules)
{
    PortPlaces places;
    for (size_t m = 0; m < modules.size(); ++m) {
        const auto& inputs = modules[m]->getInputs();
        for (size_t p = 0; p < inputs.size(); ++p) {
            // Inputs and outputs share one map, so a port object listed twice keeps only the last
            // place written.
            places[inputs[p].get()] = {m, p};
        }
        const auto& outputs = modules[m]->getOutputs();
        for (size_t p = 0; p < outputs.size(); ++p) {
            places[outputs[p].get()] = {m, p};
        }
    }
    return places;
}

const PortPlace* findPlace(const PortPlaces& places, const Port::Port* port)
{
    const auto found = places.find(port);
    // The pointer points into the map and stays valid only while the map is unchanged.
    return found == places.end() ? nullptr : &found->second;
}

bool nameContains(const std::string& name, const std::string& text)
{
    return name.find(text) != std::string::npos;
}

// Compares port addresses only, so two ports with equal names are still different.
template <typename Ports> bool holds(const Ports& ports, const Port::Port* port)
{
    for (const auto& candidate : ports) {
        if (candidate.get() == port) {
            return true;
        }
    }
    return false;
}

} // namespace

void AudioGraph::addModule(std::shared_ptr<Module::IModule> module)
{
    if (!module) {
        throw std::invalid_argument("Cannot add null module to AudioGraph");
    }
    // Duplicates are found by pointer equality, and a repeated add returns before the order is
    // recomputed.
    if (std::ranges::find(modules, module) != modules.end()) {
        return;
    }
    modules.push_back(std::move(module));
    updateExecutionOrder();
}

void AudioGraph::connect(std::shared_ptr<Port::OutputPort> output, std::shared_ptr<Port::InputPort> input)
{
    if (!output || !input) {
        throw std::invalid_argument("Cannot connect null ports");
    }
    // A connection made here always links its ports; only clone passes false.
    addConnection(std::move(output), std::move(input), true);
}

void AudioGraph::addConnection(std::shared_ptr<Port::OutputPort> output, std::shared_ptr<Port::InputPort> input,
                               bool linkPorts)
{
    // The same pair may be recorded twice; the sort adds one edge and one in-degree per record, so
    // the counts stay balanced.
    connections.push_back(std::make_shared<Port::Connection>(output, input));
    if (linkPorts) {
        output->connect(input);
    }
    updateExecutionOrder();
}

void AudioGraph::removeModule(int id)
{
    // Example: id 3 becomes "3", so the name fallback takes the first module whose name contains
    // "3", whether "osc_3" or "13".
    const std::string idText = std::to_string(id);
    auto found = std::ranges::find_if(modules, [id](const auto& module) {
        return module->getId() == id;
    });
    if (found == modules.end()) {
        // Modules made outside the factory may lack the id; fall back to the
        // id written into the name.
        found = std::ranges::find_if(modules, [&idText](const auto& module) {
            return nameContains(module->getName(), idText);
        });
    }
    if (found == modules.end()) {
        throw std::invalid_argument("Module ID " + idText + " not found in AudioGraph");
    }

    // This is a reference into modules, so it is used before the erase, which invalidates it.
    const auto& removed = *found;
    // Matching is by port object, so a connection from another module into one of this module's
    // inputs is removed by the destination test.
    std::erase_if(connections, [&removed](const std::shared_ptr<Port::Connection>& connection) {
        return holds(removed->getOutputs(), connection->getSource().get())
            || holds(removed->getInputs(), connection->getDestination().get());
    });
    modules.erase(found);
    updateExecutionOrder();
}

std::shared_ptr<Module::IModule> AudioGraph::findModuleNameContaining(const std::string& text) const
{
    for (const auto& module : modules) {
        if (nameContains(module->getName(), text)) {
            return module;
        }
    }
    return nullptr;
}

std::shared_ptr<Module::IModule> AudioGraph::findModuleTypeContaining(const std::string& text) const
{
    for (const auto& module : modules) {
        if (nameContains(module->getType(), text)) {
            return module;
        }
    }
    return nullptr;
}

std::shared_ptr<Module::IModule> AudioGraph::findModule(const std::string& name) const
{
    return findModuleNameContaining(name);
}

std::shared_ptr<Module::IModule> AudioGraph::findModuleByType(const std::string& type) const
{
    return findModuleTypeContaining(type);
}

void AudioGraph::process()
{
    for (const auto& module : executionOrder) {
        module->process(context);
    }
}

const std::vector<std::shared_ptr<Module::IModule>>& AudioGraph::getModules() const
{
    return modules;
}

const std::vector<std::shared_ptr<Port::Connection>>& AudioGraph::getConnections() const
{
    return connections;
}

const std::vector<std::shared_ptr<Module::IModule>>& AudioGraph::getExecutionOrder() const
{
    return executionOrder;
}

AudioContext& AudioGraph::getContext()
{
    return context;
}

void AudioGraph::updateExecutionOrder()
{
    if (auto order = sortTopologically()) {
        executionOrder = std::move(*order);
        return;
    }
    Common::Console::err("AudioGraph::updateExecutionOrder error: Cycle detected in AudioGraph - cannot process");
    // Clearing the order instead of keeping the previous one stops every module until a later
    // change removes the cycle.
    executionOrder.clear();
}

std::optional<std::vector<std::shared_ptr<Module::IModule>>> AudioGraph::sortTopologically() const
{
    // Ports whose owners are not in the graph are missing from the map, and their connections add
    // no edge.
    const PortPlaces places = placePorts(modules);
    std::vector<int> inDegree(modules.size(), 0);
    std::vector<std::vector<size_t>> successors(modules.size());
    for (const auto& connection : connections) {
        const PortPlace* from = findPlace(places, connection->getSource().get());
        const PortPlace* to = findPlace(places, connection->getDestination().get());
        // A connection between two ports of one module adds no edge, so a module feeding itself is
        // not treated as a cycle.
        if (from != nullptr && to != nullptr && from->module != to->module) {
            successors[from->module].push_back(to->module);
            ++inDegree[to->module];
        }
    }

    // Ready modules sit on a stack and the last pushed is taken first; with no edges, modules 0,
    // 1, 2 come out as 2, 1, 0.
    std::vector<size_t> ready;
    for (size_t m = 0; m < modules.size(); ++m) {
        if (inDegree[m] == 0) {
            ready.push_back(m);
        }
    }
    std::vector<std::shared_ptr<Module::IModule>> order;
    order.reserve(modules.size());
    while (!ready.empty()) {
        const size_t next = ready.back();
        ready.pop_back();
        order.push_back(modules[next]);
        for (const size_t successor : successors[next]) {
            // A successor becomes ready once every incoming edge has been counted down, one
            // decrement per recorded connection.
            if (--inDegree[successor] == 0) {
                ready.push_back(successor);
            }
        }
    }
    // Modules on a cycle, or fed by one, never reach an in-degree of zero and are never placed.
    if (order.size() < modules.size()) {
        return std::nullopt; // a cycle: some modules never became ready
    }
    return order;
}

AudioGraph* AudioGraph::clone() const
{
    auto copy = std::make_unique<AudioGraph>();
    for (const auto& module : modules) {
        // Copy index m matches original index m only while every clone is a distinct new object,
        // because addModule skips duplicates.
        copy->addModule(std::shared_ptr<Module::IModule>(module->clone()));
    }

    // Places come from the originals and are looked up in the copy by the same indices.
    const PortPlaces places = placePorts(modules);
    for (const auto& connection : connections) {
        const auto source = connection->getSource();
        const auto destination = connection->getDestination();
        std::shared_ptr<Port::OutputPort> copiedSource;
        std::shared_ptr<Port::InputPort> copiedDestination;
        if (const PortPlace* from = findPlace(places, source.get())) {
            const auto& outputs = copy->modules[from->module]->getOutputs();
            // A copy with fewer ports than its original leaves this end unset, and the connection
            // is skipped with an error.
            if (from->position < outputs.size()) {
                copiedSource = outputs[from->position];
            }
        }
        if (const PortPlace* to = findPlace(places, destination.get())) {
            const auto& inputs = copy->modules[to->module]->getInputs();
            if (to->position < inputs.size()) {
                copiedDestination = inputs[to->position];
            }
        }
        if (!copiedSource || !copiedDestination) {
            Common::Console::err("AudioGraph::clone: Could not find matching ports for connection from ",
                                 source->getName(), " to ", destination->getName());
            continue;
        }
        // Copies usually share their ports with the modules copied; those
        // ports are linked already, and a second link would deliver twice.
        const bool samePorts = copiedSource == source && copiedDestination == destination;
        copy->addConnection(copiedSource, copiedDestination, !samePorts);
    }
    // The unique_ptr owns the copy until this point; release hands ownership to the caller.
    return copy.release();
}

} // namespace Engine
