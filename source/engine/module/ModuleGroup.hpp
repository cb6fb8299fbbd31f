#pragma once

#include "engine/AudioGraph.hpp"
#include "engine/module/BaseModule.hpp"

namespace Engine::Module {

// A module holding a graph of its own. Only the instrument builds on it; no
// registered type creates a plain group.
class ModuleGroup : public BaseModule {
public:
    ModuleGroup() = default;

    AudioGraph& getGraph() { return graph; }
    const AudioGraph& getGraph() const { return graph; }

    // Shares the ports and the inner graph's module objects.
    IModule* clone() const override { return new ModuleGroup(*this); }
    void process(AudioContext&) override { graph.process(); }
    void accept(IVisitor&) override {}

protected:
    AudioGraph graph;
};

} // namespace Engine::Module
