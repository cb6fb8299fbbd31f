/*
 * Measures one graph pass over a chain of fifty relay modules. Each relay passes on whatever its
 * input yields, and the head, which has nothing upstream, emits a prepared 512-frame silent block,
 * so every pass carries that one block down the whole chain. Before timing, the benchmark checks
 * that the graph found an execution order covering all fifty modules. Throughput is reported as
 * modules processed.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/AudioGraph.hpp"
#include "engine/module/BaseModule.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"

namespace {

using Engine::Module::BaseModule;
using Engine::Module::IModule;
namespace SignalType = Engine::Signal::SignalType;

// Used for three things: the number of relays built, the execution-order size that counts as
// valid, and the items processed per pass.
constexpr int kChainLength = 50;

// Hands on whatever reached its input; the head of the chain, which has
// nothing upstream, sends one block made in advance.
class RelayModule : public BaseModule {
public:
    // Every relay holds the same block, but it only sends it when its input yields nothing.
    RelayModule(std::string moduleName, std::shared_ptr<Engine::Signal::ISignal> block) : block(std::move(block))
    {
        name = std::move(moduleName);
        inputs.push_back(std::make_shared<Engine::Port::InputPort>("in", SignalType::Audio));
        outputs.push_back(std::make_shared<Engine::Port::OutputPort>("out", SignalType::Audio));
    }

    IModule* clone() const override { return new RelayModule(*this); }
    void accept(Engine::IVisitor&) override {}
    void process(AudioContext&) override
    {
        auto signal = inputs[0]->receive();
        // An empty receive falls back to the stored block; a received signal is moved on without
        // copying the shared pointer.
        outputs[0]->send(signal ? std::move(signal) : block);
    }

private:
    std::shared_ptr<Engine::Signal::ISignal> block;
};

void BM_PassOverChainOf50Modules(benchmark::State& state)
{
    // 512 zeros shared by all relays; no relay writes to it.
    const auto block = std::make_shared<Engine::Signal::AudioSignal>(std::vector<double>(512, 0.0), 512);
    Engine::AudioGraph graph;
    std::shared_ptr<RelayModule> previous;
    for (int i = 0; i < kChainLength; ++i) {
        auto module = std::make_shared<RelayModule>("relay_" + std::to_string(i), block);
        graph.addModule(module);
        // The first relay gets no upstream link, which leaves a single linear chain: relay_0 ->
        // relay_1 -> ... -> relay_49.
        if (previous) {
            graph.connect(previous->getOutputs()[0], module->getInputs()[0]);
        }
        previous = module;
    }
    // If a connect failed or ordering dropped modules, the order is shorter than fifty and timing
    // would measure less work. Returning before the loop is required after SkipWithError.
    if (graph.getExecutionOrder().size() != kChainLength) {
        state.SkipWithError("the chain has no valid order");
        return;
    }

    for (auto _ : state) {
        graph.process();
        // Keeps the writes made during the pass from being optimised away.
        benchmark::ClobberMemory();
    }
    // For example, 1000 iterations count as 50000 items.
    state.SetItemsProcessed(state.iterations() * kChainLength);
}
BENCHMARK(BM_PassOverChainOf50Modules);

} // namespace
