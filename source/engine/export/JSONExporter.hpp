#pragma once

// Describes a module graph as one JSON document: {"modules": [{"type", "name",
// "parameters"?, "submodules"?}, ...], "connections"?: [[letter, fromModule,
// fromPort, toModule, toPort], ...]}. Modules are reached through the visitor,
// each with its type's description (ModuleType: the type key and how its
// parameters are written), so classes that accept without visiting (debug,
// event emitter, polyrhythm, plain module group) never appear. Made on the stack for one export; runs on
// the engine thread while the graph is not processed.

#include <optional>

#include <nlohmann/json.hpp>

#include "engine/IVisitor.hpp"

namespace Engine {

class AudioGraph;

namespace Module {
class IModule;
}

class JSONExporter : public IVisitor {
public:
    enum ExportOption : int {
        ExportParameters = 1,
        ExportConnections = 2,
        ExportSubmodules = 4,
    };

    JSONExporter() = default;
    ~JSONExporter() override = default;

    // Makes the plain export (no options) what instruments answer
    // "get_module_info" with; the engine calls it when it is made.
    static void installGraphDescriber();

    void exportGraph(AudioGraph& graph, int flags);
    const nlohmann::json& getJson() const;

    void visit(Module::IModule& module, const Module::ModuleType& type) override;
    void visit(Module::Instrument& module, const Module::ModuleType& type) override;

    // Sets the document's "connections" from the graph's connection report.
    void exportConnections(AudioGraph& graph);

    // The value of the module's parameter of that exact name and type; a
    // missing parameter, or one of another type, logs an Error line and gives nothing.
    template <typename T> std::optional<T> getParamValue(const Module::IModule& module, const char* name) const;

private:
    bool exportsParameters() const { return (flags & ExportParameters) != 0; }
    void visitModules(AudioGraph& graph);
    void append(nlohmann::json entry);
    nlohmann::json entryOf(const Module::IModule& module, const Module::ModuleType& type) const;

    nlohmann::json root;
    int flags = 0;
};

} // namespace Engine
