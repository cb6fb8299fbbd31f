/*
 * Checks an AudioGraph's running order, lookup, removal and copying through StageModule, whose
 * process appends its name to a log the fixture owns. Each test adds modules through the fixture's
 * add and wires ports, either with the graph's connect or directly from port to port. It then
 * calls runOnce, which empties the log before one process pass, so the log holds only that pass's
 * order. The expected orders show the rules: unconnected modules run in reverse of adding, and a
 * source runs before what it feeds.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/AudioGraph.hpp"
#include "engine/module/BaseModule.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"

namespace {

using Engine::AudioGraph;
using Engine::Module::BaseModule;
using Engine::Module::IModule;
using Engine::Port::InputPort;
using Engine::Port::OutputPort;
namespace SignalType = Engine::Signal::SignalType;

// Writes its name into a shared log each time it runs; the count of its own
// passes is run state that a copy starts afresh.
class StageModule : public BaseModule {
public:
    // The first input is named "in" and later ones "in2", "in3", so inputCount 2 gives "in" and
    // "in2"; the log is held by pointer, so it must outlive the module.
    StageModule(std::string moduleName, std::vector<std::string>& log, int inputCount = 1) : log(&log)
    {
        name = std::move(moduleName);
        for (int i = 0; i < inputCount; ++i) {
            inputs.push_back(
                std::make_shared<InputPort>(i == 0 ? "in" : "in" + std::to_string(i + 1), SignalType::Audio));
        }
        outputs.push_back(std::make_shared<OutputPort>("out", SignalType::Audio));
    }
    // Copies through BaseModule's copy constructor and keeps the same log pointer, but passes
    // starts again at zero from its initializer; the clone test relies on this to tell which
    // object ran.
    StageModule(const StageModule& other) : BaseModule(other), log(other.log) {}

    IModule* clone() const override { return new StageModule(*this); }
    // The context is ignored, so the log order is exactly the order in which the graph called
    // process.
    void process(AudioContext&) override
    {
        ++passes;
        log->push_back(name);
    }
    void accept(Engine::IVisitor&) override {}

    // at() throws std::out_of_range for an index past the inputs made in the constructor.
    std::shared_ptr<InputPort> in(size_t index = 0) const { return inputs.at(index); }
    std::shared_ptr<OutputPort> out() const { return outputs.at(0); }

    std::vector<std::string>* log;
    int passes = 0;
};

class AudioGraphTest : public testing::Test {
protected:
    // An id of -1 is passed to setId by default; removal tests that leave it there exercise
    // matching by the digits in a name.
    std::shared_ptr<StageModule> add(const std::string& name, int id = -1, int inputCount = 1)
    {
        auto module = std::make_shared<StageModule>(name, log, inputCount);
        module->setId(id);
        graph.addModule(module);
        return module;
    }

    // log is shared by every module across passes, so clearing it first keeps setup passes, such
    // as the first one in the chain test, out of the result.
    std::vector<std::string> runOnce()
    {
        log.clear();
        graph.process();
        return log;
    }

    std::vector<std::string> modulesOf(const AudioGraph& of) const
    {
        std::vector<std::string> names;
        for (const auto& module : of.getModules()) {
            names.push_back(module->getName());
        }
        return names;
    }

    // Declared before graph, so it is destroyed after the graph's modules, which point at it.
    std::vector<std::string> log;
    AudioGraph graph;
};

using Names = std::vector<std::string>;

TEST_F(AudioGraphTest, WithoutConnectionsModulesRunInReverseOfAdding)
{
    add("A");
    add("B");
    add("C");
    // Added A, B, C with no edges, so they run C, B, A.
    EXPECT_EQ(runOnce(), (Names{"C", "B", "A"}));
}

TEST_F(AudioGraphTest, AddingTheSameModuleTwiceKeepsOneEntry)
{
    const auto a = add("A");
    add("B");
    graph.addModule(a);
    EXPECT_EQ(graph.getModules().size(), 2u);
    // The order is still the reverse of the first adding, with A only once.
    EXPECT_EQ(runOnce(), (Names{"B", "A"}));
}

TEST_F(AudioGraphTest, NullModulesAndPortsAreRefused)
{
    const auto a = add("A");
    try {
        graph.addModule(nullptr);
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Cannot add null module to AudioGraph");
    }
    try {
        graph.connect(a->out(), nullptr);
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Cannot connect null ports");
    }
    EXPECT_THROW(graph.connect(nullptr, a->in()), std::invalid_argument);
    // Refused calls leave the graph as it was: one module and no connection.
    EXPECT_EQ(graph.getModules().size(), 1u);
    EXPECT_TRUE(graph.getConnections().empty());
}

TEST_F(AudioGraphTest, EngineChainRunsSequencersBeforeInstrumentsBeforeMixer)
{
    const auto audioOut = add("audio_out");
    const auto mix = add("mix", -1, 2);
    graph.connect(mix->out(), audioOut->in());
    EXPECT_EQ(runOnce(), (Names{"mix", "audio_out"}));

    const auto i1 = add("I1");
    const auto s1 = add("S1");
    graph.connect(s1->out(), i1->in());
    graph.connect(i1->out(), mix->in(0));
    EXPECT_EQ(runOnce(), (Names{"S1", "I1", "mix", "audio_out"}));

    const auto i2 = add("I2");
    const auto s2 = add("S2");
    graph.connect(s2->out(), i2->in());
    graph.connect(i2->out(), mix->in(1));
    EXPECT_EQ(runOnce(), (Names{"S2", "I2", "S1", "I1", "mix", "audio_out"}));
}

TEST_F(AudioGraphTest, DuplicateEdgesAndSelfLinksKeepAValidOrder)
{
    const auto a = add("A");
    const auto b = add("B");
    graph.connect(b->out(), a->in());
    graph.connect(b->out(), a->in());
    // The repeated edge and the self link are all stored, giving three connections, but neither
    // changes the order, and the self link is not treated as a cycle.
    graph.connect(a->out(), a->in());
    EXPECT_EQ(runOnce(), (Names{"B", "A"}));
    EXPECT_EQ(graph.getConnections().size(), 3u);
}

TEST_F(AudioGraphTest, ConnectionsOfForeignPortsAddNoEdge)
{
    add("A");
    add("B");
    std::vector<std::string> otherLog;
    const StageModule stranger("X", otherLog);
    // Ports of a module outside the graph can be connected, and the order stays that of
    // unconnected modules.
    graph.connect(stranger.out(), stranger.in());
    EXPECT_EQ(runOnce(), (Names{"B", "A"}));
}

TEST_F(AudioGraphTest, ACycleEmptiesTheOrderUntilItIsBroken)
{
    const auto a = add("A", 1);
    const auto b = add("B", 2);
    graph.connect(a->out(), b->in());

    testing::internal::CaptureStderr();
    // Closing the cycle prints an error instead of throwing. The order becomes empty, so process
    // runs nothing, while both modules and both connections stay.
    graph.connect(b->out(), a->in());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "AudioGraph::updateExecutionOrder error: Cycle detected in AudioGraph - cannot process\n");
    EXPECT_TRUE(graph.getExecutionOrder().empty());
    EXPECT_TRUE(runOnce().empty());
    EXPECT_EQ(graph.getModules().size(), 2u);
    EXPECT_EQ(graph.getConnections().size(), 2u);

    // Removing B breaks the cycle and the order is rebuilt with A alone.
    graph.removeModule(2);
    EXPECT_EQ(runOnce(), (Names{"A"}));
}

TEST_F(AudioGraphTest, ModulesShareTheGraphsContextDuringAPass)
{
    class ContextWriter : public StageModule {
    public:
        using StageModule::StageModule;
        // The writer is added after the reader, so it runs first, and the reader sees 880 in the
        // same pass.
        void process(AudioContext& context) override { context.frequency = 880.0; }
    };
    class ContextReader : public StageModule {
    public:
        using StageModule::StageModule;
        void process(AudioContext& context) override { seen = context.frequency; }
        double seen = 0.0;
    };
    auto reader = std::make_shared<ContextReader>("reader", log);
    auto writer = std::make_shared<ContextWriter>("writer", log);
    graph.addModule(reader);
    graph.addModule(writer);
    graph.process();
    EXPECT_EQ(reader->seen, 880.0);
    EXPECT_EQ(graph.getContext().frequency, 880.0);
}

TEST_F(AudioGraphTest, FindModuleMatchesAPieceOfTheNameOrTypeKey)
{
    const auto audioOut = add("audio_out_1");
    const auto mix = add("mix_2");
    audioOut->setType("audio_out");
    mix->setType("mix");
    add("remix_3");

    // "mix" finds mix_2 rather than remix_3, which is listed after it.
    EXPECT_EQ(graph.findModule("mix"), mix);
    EXPECT_EQ(graph.findModule("out_1"), audioOut);
    // An empty piece matches the first module listed, audio_out_1.
    EXPECT_EQ(graph.findModule(""), audioOut);
    EXPECT_EQ(graph.findModule("lead"), nullptr);
    EXPECT_EQ(graph.findModuleByType("mix"), mix);
    // A piece of the type key is enough, so "audio" finds the module typed audio_out.
    EXPECT_EQ(graph.findModuleByType("audio"), audioOut);
    EXPECT_EQ(graph.findModuleByType("adsr"), nullptr);
}

TEST_F(AudioGraphTest, RemovalTakesTheModuleWithTheIdAndItsConnections)
{
    const auto audioOut = add("audio_out_1", 1);
    const auto mix = add("mix_2", 2, 2);
    const auto lead = add("lead_12", 12);
    graph.connect(mix->out(), audioOut->in());
    graph.connect(lead->out(), mix->in());
    graph.connect(lead->out(), audioOut->in());

    // Removing mix takes both of its connections (mix to audio_out and lead to mix) and leaves
    // lead to audio_out.
    graph.removeModule(2);

    EXPECT_EQ(modulesOf(graph), (Names{"audio_out_1", "lead_12"}));
    ASSERT_EQ(graph.getConnections().size(), 1u);
    EXPECT_EQ(graph.getConnections()[0]->getSource(), lead->out());
    EXPECT_EQ(runOnce(), (Names{"lead_12", "audio_out_1"}));
}

TEST_F(AudioGraphTest, RemovalPrefersTheIdOverDigitsInAnEarlierName)
{
    add("lead_12", 3); // a preset name with digits, listed first
    add("mix_2", 2);
    // The id 2 is matched before the digits in lead_12, so lead_12 stays.
    graph.removeModule(2);
    EXPECT_EQ(modulesOf(graph), (Names{"lead_12"}));
}

TEST_F(AudioGraphTest, RemovalFallsBackToTheIdInTheName)
{
    add("audio_out_1");
    add("mix_2");
    // With both ids left at -1, the 2 in "mix_2" picks that module.
    graph.removeModule(2);
    EXPECT_EQ(modulesOf(graph), (Names{"audio_out_1"}));
}

TEST_F(AudioGraphTest, RemovingAnUnknownIdThrowsAndChangesNothing)
{
    add("audio_out_1", 1);
    add("mix_2", 2);
    add("lead_12", 12);
    try {
        graph.removeModule(9);
        FAIL();
    } catch (const std::invalid_argument& error) {
        // The message names the id that was asked for.
        EXPECT_STREQ(error.what(), "Module ID 9 not found in AudioGraph");
    }
    EXPECT_EQ(graph.getModules().size(), 3u);
}

TEST_F(AudioGraphTest, RemovedModulesKeepTheirPortLinks)
{
    const auto a = add("a_1", 1);
    const auto b = add("b_2", 2);
    graph.connect(a->out(), b->in());
    // The graph connection goes, but the port link made by connect stays, so a block sent from a
    // still reaches b.
    graph.removeModule(2);

    const auto block = std::make_shared<Engine::Signal::AudioSignal>(std::vector<double>{1.0}, 1);
    a->out()->send(block);
    EXPECT_EQ(b->in()->receive(), block);
}

TEST_F(AudioGraphTest, CloneOfPortLinkedModulesHasNoConnectionsAndReverseOrder)
{
    const auto osc = add("osc_1", 1);
    const auto out = add("instrument_audio_out_2", 2);
    // Linked port to port rather than through graph.connect, so the graph holds no connection and
    // its copy runs in reverse of adding.
    osc->out()->connect(out->in());

    std::unique_ptr<AudioGraph> copy(graph.clone());

    EXPECT_EQ(modulesOf(*copy), (Names{"osc_1", "instrument_audio_out_2"}));
    EXPECT_TRUE(copy->getConnections().empty());
    log.clear();
    copy->process();
    EXPECT_EQ(log, (Names{"instrument_audio_out_2", "osc_1"}));
    for (size_t i = 0; i < 2; ++i) {
        // The copied modules are new objects but hold the same input ports as the originals.
        EXPECT_NE(copy->getModules()[i], graph.getModules()[i]);
        EXPECT_EQ(copy->getModules()[i]->getInputs(), graph.getModules()[i]->getInputs());
    }
    EXPECT_EQ(osc->passes, 0);
    // Only the copy ran, so its passes is 1 and the original's is 0.
    EXPECT_EQ(std::dynamic_pointer_cast<StageModule>(copy->getModules()[0])->passes, 1);
}

TEST_F(AudioGraphTest, CloneRemakesConnectionsBetweenTheCopiesAtTheSamePorts)
{
    // Every module has ports named "in" and "out": matching by name alone
    // would join the last module to itself.
    const auto a = add("A");
    const auto b = add("B");
    add("C");
    graph.connect(b->out(), a->in());
    graph.getContext().frequency = 220.0;

    std::unique_ptr<AudioGraph> copy(graph.clone());

    ASSERT_EQ(copy->getConnections().size(), 1u);
    // The copy's connection is found by owning module, so it joins b's out to a's in and not C to
    // itself.
    EXPECT_EQ(copy->getConnections()[0]->getSource(), b->out());
    EXPECT_EQ(copy->getConnections()[0]->getDestination(), a->in());
    // The copy gets a fresh context at 440, not the 220 set on the source graph.
    EXPECT_EQ(copy->getContext().frequency, 440.0);
    log.clear();
    copy->process();
    EXPECT_EQ(log, (Names{"C", "B", "A"}));

    // The copies share the ports, which are linked once already.
    b->out()->send(std::make_shared<Engine::Signal::AudioSignal>(std::vector<double>{1.0}, 1));
    // The first receive gets the block and the second gets nothing, so the clone did not link the
    // ports a second time.
    EXPECT_NE(a->in()->receive(), nullptr);
    EXPECT_EQ(a->in()->receive(), nullptr);
}

TEST_F(AudioGraphTest, CloneSkipsConnectionsWhosePortsNoModuleHolds)
{
    const auto a = add("A");
    const auto loose = std::make_shared<OutputPort>("loose", SignalType::Audio);
    // This output port belongs to no module in the graph.
    graph.connect(loose, a->in());

    testing::internal::CaptureStderr();
    std::unique_ptr<AudioGraph> copy(graph.clone());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "AudioGraph::clone: Could not find matching ports for connection from loose to in\n");
    // The unmatched connection is reported and dropped, while the module is still copied.
    EXPECT_TRUE(copy->getConnections().empty());
    EXPECT_EQ(copy->getModules().size(), 1u);
}

TEST_F(AudioGraphTest, CopyingAGraphSharesItsModules)
{
    add("A");
    add("B");
    const AudioGraph copy(graph);
    // The copy constructor shares the module pointers and the execution order instead of cloning
    // them.
    EXPECT_EQ(copy.getModules(), graph.getModules());
    EXPECT_EQ(copy.getExecutionOrder(), graph.getExecutionOrder());
}

} // namespace
