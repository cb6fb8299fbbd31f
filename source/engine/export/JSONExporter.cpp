#include "engine/export/JSONExporter.hpp"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "common/Logger.hpp"
#include "engine/AudioGraph.hpp"
#include "engine/export/ConnectionReport.hpp"
#include "engine/module/ADSRModule.hpp"
#include "engine/module/ArpegiatorModule.hpp"
#include "engine/module/AudioOutModule.hpp"
#include "engine/module/EnvelopeModule.hpp"
#include "engine/module/FilterModule.hpp"
#include "engine/module/GraphDescriber.hpp"
#include "engine/module/IModule.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/InstrumentAudioOutModule.hpp"
#include "engine/module/MixModule.hpp"
#include "engine/module/OscillatorModule.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/module/PolyrhythmicSequencerModule.hpp"
#include "engine/module/SamplerModule.hpp"
#include "engine/module/SequencerTrack.hpp"
#include "engine/module/StepSequencerModule.hpp"
#include "engine/util/WavData.hpp"

namespace Engine {

using nlohmann::json;

namespace {

json entryOf(const Module::IModule& module, const char* type)
{
    return json{{"type", type}, {"name", module.getName()}};
}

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

json circlesToJson(const std::vector<Module::PolyrhythmicSequencerCircle>& circles)
{
    json result = json::array();
    for (const auto& circle : circles) {
        json divisions = json::array();
        for (const auto& division : circle.divisions) {
            json steps = json::array();
            for (const auto& step : division.steps) {
                steps.push_back({{"note", step.note}, {"velocity", step.velocity}});
            }
            divisions.push_back({{"division", division.division}, {"steps", std::move(steps)}});
        }
        result.push_back({{"divisions", std::move(divisions)}});
    }
    return result;
}

json tracksToJson(const std::vector<Module::SequencerTrack>& tracks)
{
    json result = json::array();
    for (const auto& track : tracks) {
        json pattern = json::array();
        for (bool on : track.pattern) {
            pattern.push_back(on);
        }
        result.push_back(
            {{"noteNumber", track.noteNumber}, {"velocity", track.velocity}, {"pattern", std::move(pattern)}});
    }
    return result;
}

json samplesToJson(const std::map<int, Util::WavData>& samples)
{
    json result = json::array();
    for (const auto& [note, wav] : samples) {
        result.push_back({{"note", note}, {"filePath", wav.filePath}});
    }
    return result;
}

} // namespace

template <typename T>
std::optional<T> JSONExporter::getParamValue(const Module::IModule& module, const char* name) const
{
    const auto* parameters = dynamic_cast<const Module::Parameters*>(&module);
    const auto param = parameters ? parameters->getParam(name) : nullptr;
    if (!param) {
        LOG_ERROR("[JSONExporter] Missing param '%s' in module '%s'", name, module.getName().c_str());
        return std::nullopt;
    }
    const auto typed = std::dynamic_pointer_cast<Module::Param<T>>(param);
    if (!typed) {
        LOG_ERROR("[JSONExporter] Bad type for param '%s' in module '%s'", name, module.getName().c_str());
        return std::nullopt;
    }
    return typed->value;
}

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
    root["modules"].push_back(std::move(entry));
}

void JSONExporter::exportConnections(AudioGraph& graph)
{
    json rows = json::array();
    for (const auto& info : reportConnections(graph)) {
        rows.push_back({typeLetter(info->type), info->fromModule, info->fromPort, info->toModule, info->toPort});
    }
    root["connections"] = std::move(rows);
}

void JSONExporter::exportEnvelopeShape(const Module::IModule& module, json& entry) const
{
    json parameters = json::object();
    for (const char* name : {"attack", "decay", "sustain", "release"}) {
        if (const auto value = getParamValue<double>(module, name)) {
            parameters[name] = *value;
        }
    }
    entry["parameters"] = std::move(parameters);
}

void JSONExporter::visit(Module::ADSRModule& module)
{
    json entry = entryOf(module, "adsr");
    if (exportsParameters()) {
        exportEnvelopeShape(module, entry);
    }
    append(std::move(entry));
}

void JSONExporter::visit(Module::EnvelopeModule& module)
{
    json entry = entryOf(module, "envelope");
    if (exportsParameters()) {
        exportEnvelopeShape(module, entry);
    }
    append(std::move(entry));
}

void JSONExporter::visit(Module::ArpegiatorModule& module)
{
    json entry = entryOf(module, "arpegiator");
    if (exportsParameters()) {
        json parameters = json::object();
        if (const auto interval = getParamValue<float>(module, "tint")) {
            parameters["timeInterval"] = static_cast<double>(*interval);
        }
        if (const auto sequence = getParamValue<std::vector<int>>(module, "noteseq")) {
            parameters["noteSequence"] = *sequence;
        }
        entry["parameters"] = std::move(parameters);
    }
    append(std::move(entry));
}

void JSONExporter::visit(Module::AudioOutModule& module)
{
    append(entryOf(module, "audio_out"));
}

void JSONExporter::visit(Module::InstrumentAudioOutModule& module)
{
    append(entryOf(module, "instrument_audio_out"));
}

void JSONExporter::visit(Module::FilterModule& module)
{
    json entry = entryOf(module, "filter");
    if (exportsParameters()) {
        // A filter registers its type as "type" and its cutoff as "cutoff":
        // the long names are tried first and are expected to miss.
        json parameters = json::object();
        auto filterType = getParamValue<Module::FilterType>(module, "filtertype");
        if (!filterType) {
            filterType = getParamValue<Module::FilterType>(module, "type");
        }
        if (filterType) {
            parameters["filterType"] = static_cast<int>(*filterType);
        }
        auto cutoff = getParamValue<double>(module, "cutofffrequency");
        if (!cutoff) {
            cutoff = getParamValue<double>(module, "cutoff");
        }
        if (cutoff) {
            parameters["cutoffFrequency"] = *cutoff;
        }
        if (const auto resonance = getParamValue<double>(module, "resonance")) {
            parameters["resonance"] = *resonance;
        }
        if (const auto envAmount = getParamValue<double>(module, "envamount")) {
            parameters["envamount"] = *envAmount;
        }
        entry["parameters"] = std::move(parameters);
    }
    append(std::move(entry));
}

void JSONExporter::visit(Module::MixModule& module)
{
    json entry = entryOf(module, "mix");
    if (exportsParameters()) {
        entry["parameters"] = json::object();
    }
    append(std::move(entry));
}

void JSONExporter::visit(Module::OscillatorModule& module)
{
    json entry = entryOf(module, "oscillator");
    if (exportsParameters()) {
        json parameters = json::object();
        if (const auto waveform = getParamValue<Module::WaveformType>(module, "waveform")) {
            parameters["waveform"] = static_cast<int>(*waveform);
        }
        if (const auto pitch = getParamValue<double>(module, "pitch")) {
            parameters["pitch"] = *pitch;
        }
        entry["parameters"] = std::move(parameters);
    }
    append(std::move(entry));
}

void JSONExporter::visit(Module::PolyrhythmicSequencerModule& module)
{
    json entry = entryOf(module, "polyrhythmic_sequencer");
    if (exportsParameters()) {
        json parameters = json::object();
        if (const auto cpm = getParamValue<float>(module, "CPM")) {
            parameters["CPM"] = static_cast<double>(*cpm);
        }
        if (const auto circles = getParamValue<std::vector<Module::PolyrhythmicSequencerCircle>>(module, "Circles")) {
            parameters["Circles"] = circlesToJson(*circles);
        }
        entry["parameters"] = std::move(parameters);
    }
    append(std::move(entry));
}

void JSONExporter::visit(Module::SamplerModule& module)
{
    json entry = entryOf(module, "sampler");
    if (exportsParameters()) {
        json parameters = json::object();
        if (const auto samples = getParamValue<std::map<int, Util::WavData>>(module, "samples")) {
            parameters["samples"] = samplesToJson(*samples);
        }
        entry["parameters"] = std::move(parameters);
    }
    append(std::move(entry));
}

void JSONExporter::visit(Module::StepSequencerModule& module)
{
    json entry = entryOf(module, "step_sequencer");
    if (exportsParameters()) {
        json parameters = json::object();
        if (const auto tracks = getParamValue<std::vector<Module::SequencerTrack>>(module, "Tracks")) {
            parameters["tracks"] = tracksToJson(*tracks);
        }
        if (const auto stepCount = getParamValue<std::size_t>(module, "Step Count")) {
            parameters["stepCount"] = *stepCount;
        }
        if (const auto bpm = getParamValue<float>(module, "BPM")) {
            parameters["bpm"] = static_cast<double>(*bpm);
        }
        entry["parameters"] = std::move(parameters);
    }
    append(std::move(entry));
}

void JSONExporter::visit(Module::Instrument& module)
{
    json entry = entryOf(module, "instrument");
    if (flags & ExportSubmodules) {
        // The inner graph is exported into a cleared root, which becomes the
        // entry's "submodules"; the outer document is then put back.
        json outer = root;
        root.clear();
        auto& inner = module.getGraph();
        visitModules(inner);
        if (flags & ExportConnections) {
            exportConnections(inner);
        }
        entry["submodules"] = root;
        root = std::move(outer);
    }
    append(std::move(entry));
}

} // namespace Engine

namespace {
// An instrument's "module_info" reply describes its inner graph in the plain
// form: the types and names of the modules.
const Engine::Module::GraphDescriberRegistrar describer([](Engine::AudioGraph& graph) {
    Engine::JSONExporter exporter;
    exporter.exportGraph(graph, 0);
    return exporter.getJson();
});
} // namespace
