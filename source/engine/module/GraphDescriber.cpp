/*
 * Keeps one describer pointer in a function-local static: installing replaces it, and describing
 * calls it, or gives a null JSON value while none is installed.
 */
#include "engine/module/GraphDescriber.hpp"

namespace Engine::Module {

namespace {

GraphDescriber& installedDescriber()
{
    static GraphDescriber describer = nullptr;
    return describer;
}

} // namespace

void installGraphDescriber(GraphDescriber describer)
{
    installedDescriber() = describer;
}

nlohmann::json describeGraph(AudioGraph& graph)
{
    const GraphDescriber describer = installedDescriber();
    return describer == nullptr ? nlohmann::json() : describer(graph);
}

} // namespace Engine::Module
