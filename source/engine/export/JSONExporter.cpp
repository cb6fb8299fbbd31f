/*
 * Builds the JSON document by visiting each module of a graph, each visit appending one entry to
 * root's "modules" array; connection rows are added afterwards from the connection report.
 * exportGraph resets root and stores the flags, which every later visit reads. An Instrument visit
 * swaps root out to export its inner graph with the same flags, and that recurses through nested
 * instruments.
 */
#include "engine/export/JSONExporter.hpp"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "common/Logger.hpp"
#include "engine/AudioGraph.hpp"
#include "engine/export/ConnectionReport.hpp"
#include "engine/module/ExportedParameter.hpp"
#include "engine/module/FilterType.hpp"
#include "engine/module/GraphDescriber.hpp"
#include "engine/module/IModule.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/ModuleType.hpp"
#include "engine/module/WaveformType.hpp"
#include "engine/module/sequencer/PolyrhythmicSequencerCircle.hpp"
#include "engine/module/sequencer/SequencerTrack.hpp"
#include "engine/util/WavData.hpp"

namespace Engine {

using nlohmann::json;

namespace {

// Shortens a report type name to its one-letter form for the compact connection rows; any other
// name, "Unknown" included, becomes "unknown".
std::string typeLetter(const std::string& typeName)
{
    if (typeName == "Audio") {
        return "A";
    }
    if (typeName == "Control") {
        return "C";
    }
    if (typeName == "Event") {
        return "E";
    }
    return "unknown";
}

} // namespace

template <typename T>
std::optional<T> JSONExporter::getParamValue(const Module::IModule& module, const char* name) const
{
    return Module::exportedParam<T>(module, name);
}

// The template is defined only in this file, so these instantiations are the only types callers
// can link against.
template std::optional<float> JSONExporter::getParamValue<float>(const Module::IModule&, const char*) const;
template std::optional<double> JSONExporter::getParamValue<double>(const Module::IModule&, const char*) const;
template std::optional<std::size_t> JSONExporter::getParamValue<std::size_t>(const Module::IModule&, const char*) const;
template std::optional<Module::FilterType> JSONExporter::getParamValue<Module::FilterType>(const Module::IModule&,
                                                                                           const char*) const;
template std::optional<Module::WaveformType> JSONExporter::getParamValue<Module::WaveformType>(const Module::IModule&,
                                                                                               const char*) const;
template std::optional<std::vector<int>> JSONExporter::getParamValue<std::vector<int>>(const Module::IModule&,
                                                                                       const char*) const;
template std::optional<std::vector<Module::PolyrhythmicSequencerCircle>>
JSONExporter::getParamValue<std::vector<Module::PolyrhythmicSequencerCircle>>(const Module::IModule&,
                                                                              const char*) const;
template std::optional<std::vector<Module::SequencerTrack>>
JSONExporter::getParamValue<std::vector<Module::SequencerTrack>>(const Module::IModule&, const char*) const;
template std::optional<std::map<int, Util::WavData>>
JSONExporter::getParamValue<std::map<int, Util::WavData>>(const Module::IModule&, const char*) const;

void JSONExporter::exportGraph(AudioGraph& graph, int exportFlags)
{
    LOG_INFO("[JSONExporter] Exporting graph to JSON...");
    // Clearing lets one exporter be reused; a graph with no modules and no connections flag leaves
    // root without a "modules" key.
    root.clear();
    flags = exportFlags;
    visitModules(graph);
    if (flags & ExportConnections) {
        exportConnections(graph);
    }
    LOG_INFO("[JSONExporter] Export complete.");
}

const json& JSONExporter::getJson() const
{
    return root;
}

void JSONExporter::visitModules(AudioGraph& graph)
{
    for (const auto& module : graph.getModules()) {
        module->accept(*this);
    }
}

void JSONExporter::append(json entry)
{
    // On first use the missing key is created as null, which nlohmann's push_back turns into an
    // array.
    root["modules"].push_back(std::move(entry));
}

void JSONExporter::exportConnections(AudioGraph& graph)
{
    // Starts from an explicit empty array, so a graph without connections still gets
    // "connections": [].
    json rows = json::array();
    for (const auto& info : reportConnections(graph)) {
        // Each row is a five-element array: the type letter, the source module and port, then the
        // destination module and port.
        rows.push_back({typeLetter(info->type), info->fromModule, info->fromPort, info->toModule, info->toPort});
    }
    root["connections"] = std::move(rows);
}

json JSONExporter::entryOf(const Module::IModule& module, const Module::ModuleType& type) const
{
    json entry{{"type", type.key}, {"name", module.getName()}};
    // Parameters appear only when asked for and when the type supplies a writer; a null writer
    // leaves the key out.
    if (exportsParameters() && type.exportParameters != nullptr) {
        entry["parameters"] = type.exportParameters(module);
    }
    return entry;
}

void JSONExporter::visit(Module::IModule& module, const Module::ModuleType& type)
{
    append(entryOf(module, type));
}

void JSONExporter::visit(Module::Instrument& module, const Module::ModuleType& type)
{
    json entry = entryOf(module, type);
    if (flags & ExportSubmodules) {
        // The inner graph is exported into a cleared root, which becomes the
        // entry's "submodules"; the outer document is then put back.
        json outer = root;
        // Clearing is what keeps the inner "modules" from being appended to the outer list.
        root.clear();
        auto& inner = module.getGraph();
        visitModules(inner);
        if (flags & ExportConnections) {
            exportConnections(inner);
        }
        entry["submodules"] = root;
        // Moving the saved outer document back discards the inner one, whose copy now lives in the
        // entry.
        root = std::move(outer);
    }
    append(std::move(entry));
}

void JSONExporter::installGraphDescriber()
{
    // An instrument's "module_info" reply describes its inner graph in the
    // plain form: the types and names of the modules.
    Module::installGraphDescriber([](AudioGraph& graph) {
        // With flags of 0 only types and names are written, with no parameters, connections or
        // submodules, so nested instruments are not expanded.
        JSONExporter exporter;
        exporter.exportGraph(graph, 0);
        return exporter.getJson();
    });
}

} // namespace Engine
