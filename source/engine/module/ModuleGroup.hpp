#pragma once

#include "engine/AudioGraph.hpp"
#include "engine/module/BaseModule.hpp"

namespace Engine::Module {

// A module holding a graph of its own. Only the instrument builds on it; no
// registered type creates a plain group.
class ModuleGroup : public BaseModule {
public:
    ModuleGroup() = default;

    AudioGraph& getGraph();
    const AudioGraph& getGraph() const;

    // Shares the ports and the inner graph's module objects.
    IModule* clone() const override;
    void process(AudioContext& context) override;
    void accept(IVisitor& visitor) override;

protected:
    AudioGraph graph;
};

} // namespace Engine::Module
