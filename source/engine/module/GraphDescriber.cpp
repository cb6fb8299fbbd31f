#include "engine/module/GraphDescriber.hpp"

namespace Engine::Module {

namespace {

// A function-local static, so that installing works whatever order the
// static objects of the program are made in.
GraphDescriber& installedDescriber()
{
    static GraphDescriber describer = nullptr;
    return describer;
}

} // namespace

GraphDescriberRegistrar::GraphDescriberRegistrar(GraphDescriber describer)
{
    installedDescriber() = describer;
}

nlohmann::json describeGraph(AudioGraph& graph)
{
    const GraphDescriber describer = installedDescriber();
    return describer == nullptr ? nlohmann::json() : describer(graph);
}

} // namespace Engine::Module
