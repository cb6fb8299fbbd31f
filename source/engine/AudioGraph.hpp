#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "engine/AudioContext.hpp"
#include "engine/module/IModule.hpp"
#include "engine/port/Connection.hpp"

namespace Engine {

// Modules, the connections recorded between their ports, and the order in
// which a pass processes them: a topological sort over the connections,
// recomputed on every change (never per pass). With no connections the
// modules run in the reverse of the order they were added. A cycle empties
// the order, and passes then process nothing. Engine main thread only.
//
// Copying a graph is shallow (the same module and connection objects);
// clone() makes a deep copy.
class AudioGraph {
public:
    AudioGraph() = default;
    AudioGraph(const AudioGraph& other) = default;
    AudioGraph& operator=(const AudioGraph& other) = default;
    virtual ~AudioGraph() = default;

    // Throws std::invalid_argument for an empty pointer; a module already in
    // the graph is not added again.
    void addModule(std::shared_ptr<Module::IModule> module);
    // Records the connection and links the ports. Throws std::invalid_argument
    // for an empty pointer. Neither port types nor owners are checked.
    void connect(std::shared_ptr<Port::OutputPort> output, std::shared_ptr<Port::InputPort> input);
    // Removes the module with this id and the connections at its ports (the
    // port links stay). Throws std::invalid_argument when no module has it.
    void removeModule(int id);

    // The first module whose name (or type key) contains the text anywhere:
    // a piece of the name matches, and the empty text matches the first module.
    std::shared_ptr<Module::IModule> findModuleNameContaining(const std::string& text) const;
    std::shared_ptr<Module::IModule> findModuleTypeContaining(const std::string& text) const;
    // The same look-ups under the names the instrument builder and the
    // engine's handlers know them by.
    std::shared_ptr<Module::IModule> findModule(const std::string& name) const;
    std::shared_ptr<Module::IModule> findModuleByType(const std::string& type) const;

    // One pass: every module of the execution order, with this graph's context.
    void process();

    const std::vector<std::shared_ptr<Module::IModule>>& getModules() const;
    const std::vector<std::shared_ptr<Port::Connection>>& getConnections() const;
    const std::vector<std::shared_ptr<Module::IModule>>& getExecutionOrder() const;
    AudioContext& getContext();

    // A new graph (owned by the caller) of copies of the modules, with the
    // connections re-made between the copies and a fresh context.
    AudioGraph* clone() const;

    void updateExecutionOrder();

private:
    // Empty when the connections hold a cycle.
    std::optional<std::vector<std::shared_ptr<Module::IModule>>> sortTopologically() const;
    void addConnection(std::shared_ptr<Port::OutputPort> output, std::shared_ptr<Port::InputPort> input,
                       bool linkPorts);

    std::vector<std::shared_ptr<Module::IModule>> modules;
    std::vector<std::shared_ptr<Port::Connection>> connections;
    std::vector<std::shared_ptr<Module::IModule>> executionOrder;
    AudioContext context;
};

} // namespace Engine
