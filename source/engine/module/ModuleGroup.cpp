/*
 * Processing ignores the context and runs the inner graph once, and a visitor is given nothing.
 */
#include "engine/module/ModuleGroup.hpp"

namespace Engine::Module {

AudioGraph& ModuleGroup::getGraph()
{
    return graph;
}

const AudioGraph& ModuleGroup::getGraph() const
{
    return graph;
}

IModule* ModuleGroup::clone() const
{
    return new ModuleGroup(*this);
}

void ModuleGroup::process(AudioContext&)
{
    graph.process();
}

void ModuleGroup::accept(IVisitor&) {}

} // namespace Engine::Module
