#pragma once

// An instrument answers "get_module_info" with a description of its inner
// graph, which the JSON exporter writes. The exporter sits above the modules,
// so rather than the instrument including it, the engine installs the
// exporter's writer here when it is made (JSONExporter::installGraphDescriber).

#include <nlohmann/json.hpp>

namespace Engine {
class AudioGraph;
}

namespace Engine::Module {

using GraphDescriber = nlohmann::json (*)(AudioGraph& graph);

// Replaces the describer; engine main thread only, before instruments answer.
void installGraphDescriber(GraphDescriber describer);

// The installed describer's description of the graph; null when none is installed.
nlohmann::json describeGraph(AudioGraph& graph);

} // namespace Engine::Module
