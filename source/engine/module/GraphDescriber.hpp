#pragma once

// An instrument answers "get_module_info" with a description of its inner
// graph, which the JSON exporter writes. The exporter sits above the modules
// (it knows every module class), so rather than the instrument including it,
// the exporter installs its writer here before main runs, as module types
// register with the factory.

#include <nlohmann/json.hpp>

namespace Engine {
class AudioGraph;
}

namespace Engine::Module {

using GraphDescriber = nlohmann::json (*)(AudioGraph& graph);

// One static instance in the exporter's source file installs its describer.
class GraphDescriberRegistrar {
public:
    explicit GraphDescriberRegistrar(GraphDescriber describer);
};

// The installed describer's description of the graph; null when none is installed.
nlohmann::json describeGraph(AudioGraph& graph);

} // namespace Engine::Module
