/*
 * Tests reportConnections, which turns a graph into ConnectionInfo rows: one per link, plus one
 * for each port left unconnected, with "none" and an empty port name marking the missing end. Each
 * report is converted into comparable Row values and checked as a complete ordered list, so the
 * tests fix both the rows and their order. With an id, the report covers the inner graph of the
 * Instrument named instrument_<id>. Ids 0, 6 and 9 below give the outer report instead.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/AudioGraph.hpp"
#include "engine/export/ConnectionReport.hpp"
#include "engine/module/BaseModule.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/signal/SignalType.hpp"

namespace {

using Engine::AudioGraph;
using Engine::ConnectionInfo;
using Engine::reportConnections;
using Engine::Module::BaseModule;
using Engine::Module::IModule;
using Engine::Port::InputPort;
using Engine::Port::OutputPort;
namespace SignalType = Engine::Signal::SignalType;

// Audio inputs "in", "in2", ... and one audio output "out".
class PortsModule : public BaseModule {
public:
    // The first input is named "in" and later ones "in" + (i + 1), so inputCount 2 yields "in" and
    // "in2".
    explicit PortsModule(std::string moduleName, int inputCount = 1)
    {
        name = std::move(moduleName);
        for (int i = 0; i < inputCount; ++i) {
            inputs.push_back(
                std::make_shared<InputPort>(i == 0 ? "in" : "in" + std::to_string(i + 1), SignalType::Audio));
        }
        outputs.push_back(std::make_shared<OutputPort>("out", SignalType::Audio));
    }

    IModule* clone() const override { return new PortsModule(*this); }
    void process(AudioContext&) override {}
    void accept(Engine::IVisitor&) override {}

    // in() and out() return the first input and the only output. at() throws if the module was
    // built with no inputs.
    std::shared_ptr<InputPort> in() const { return inputs.at(0); }
    std::shared_ptr<OutputPort> out() const { return outputs.at(0); }
};

// Plain copy of a report row; the defaulted equality lets whole row lists be compared with
// EXPECT_EQ.
struct Row {
    std::string fromModule, fromPort, toModule, toPort, type;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rowsOf(const std::vector<std::shared_ptr<ConnectionInfo>>& report)
{
    std::vector<Row> rows;
    for (const auto& info : report) {
        rows.push_back({info->fromModule, info->fromPort, info->toModule, info->toPort, info->type});
    }
    return rows;
}

// gtest finds this overload by argument-dependent lookup and uses it to print rows in failure
// messages.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << "{" << row.fromModule << "," << row.fromPort << "," << row.toModule << "," << row.toPort << "," << row.type
        << "}";
}

class ConnectionReportTest : public testing::Test {
protected:
    // Builds a PortsModule, adds it to the fixture's graph, and returns it so the test keeps a
    // typed handle to its ports.
    std::shared_ptr<PortsModule> add(const std::string& name, int inputCount = 1)
    {
        auto module = std::make_shared<PortsModule>(name, inputCount);
        graph.addModule(module);
        return module;
    }

    AudioGraph graph;
};

TEST_F(ConnectionReportTest, EngineGraphReportShowsTheOutputInputOnlyAsDestination)
{
    const auto audioOut = add("audio_out_1");
    const auto mix = add("mix_2", 2);
    // The mixer's output feeds the output module's input; this is the only link in the graph.
    graph.connect(mix->out(), audioOut->in());

    // Rows go module by module. The output's unconnected "out" comes first, then the mixer's link.
    // audio_out_1's "in" gets no row of its own because it appears only as that link's
    // destination. The mixer's two inputs follow as unconnected rows after its output.
    EXPECT_EQ(rowsOf(reportConnections(graph)),
              (std::vector<Row>{
                  {"audio_out_1", "out", "none", "", "Audio"},
                  {"mix_2", "out", "audio_out_1", "in", "Audio"},
                  {"none", "", "mix_2", "in", "Audio"},
                  {"none", "", "mix_2", "in2", "Audio"},
              }));
    // Id 0 matches no instrument, so the result equals the report made without an id.
    EXPECT_EQ(rowsOf(reportConnections(graph, 0)), rowsOf(reportConnections(graph)));
}

TEST_F(ConnectionReportTest, ReportRowsFollowPortsAndConnections)
{
    class TypedModule : public BaseModule {
    public:
        explicit TypedModule(std::string moduleName)
        {
            name = std::move(moduleName);
            inputs.push_back(std::make_shared<InputPort>("events", SignalType::Event));
            inputs.push_back(std::make_shared<InputPort>("cv", SignalType::Control));
            // The report renders this output's type of 7 as "Unknown".
            outputs.push_back(std::make_shared<OutputPort>("odd", 7));
        }
        IModule* clone() const override { return new TypedModule(*this); }
        void process(AudioContext&) override {}
        void accept(Engine::IVisitor&) override {}
    };
    const auto source = add("source");
    const auto first = add("first");
    const auto typed = std::make_shared<TypedModule>("typed");
    graph.addModule(typed);
    graph.connect(source->out(), first->in());
    graph.connect(source->out(), typed->getInputs()[0]);
    // This input belongs to no module in the graph, so its row below has empty module and port
    // names.
    const auto outsider = std::make_shared<InputPort>("outside", SignalType::Audio);
    graph.connect(typed->getOutputs()[0], outsider);

    // An output linked twice gives one row per link. A link's type comes from the source output,
    // so source to events reads "Audio" even though events is an Event input. Unconnected inputs
    // such as cv carry their own type, and inputs that are connected get no unconnected row.
    EXPECT_EQ(rowsOf(reportConnections(graph)),
              (std::vector<Row>{
                  {"source", "out", "first", "in", "Audio"},
                  {"source", "out", "typed", "events", "Audio"},
                  {"none", "", "source", "in", "Audio"},
                  {"first", "out", "none", "", "Audio"},
                  {"typed", "odd", "", "", "Unknown"},
                  {"none", "", "typed", "cv", "Control"},
              }));
}

TEST_F(ConnectionReportTest, ReportOfAnInstrumentIdCoversItsInnerGraph)
{
    const auto instrument = std::make_shared<Engine::Module::Instrument>("instrument_5");
    graph.addModule(instrument);
    add("instrument_6"); // named like an instrument, but not one
    const auto osc = std::make_shared<PortsModule>("osc_7");
    const auto collector = std::make_shared<PortsModule>("instrument_audio_out_8");
    instrument->getGraph().addModule(osc);
    instrument->getGraph().addModule(collector);
    instrument->getGraph().connect(osc->out(), collector->in());

    // Id 5 matches the Instrument named instrument_5, so the rows cover only its inner graph: the
    // osc-to-collector link, osc_7's free input, then the collector's free output.
    EXPECT_EQ(rowsOf(reportConnections(graph, 5)),
              (std::vector<Row>{
                  {"osc_7", "out", "instrument_audio_out_8", "in", "Audio"},
                  {"none", "", "osc_7", "in", "Audio"},
                  {"instrument_audio_out_8", "out", "none", "", "Audio"},
              }));
    const auto outerRows = rowsOf(reportConnections(graph));
    // instrument_6 is a plain PortsModule, so id 6 falls back to the outer report, as does id 9,
    // which matches no module.
    EXPECT_EQ(rowsOf(reportConnections(graph, 6)), outerRows);
    EXPECT_EQ(rowsOf(reportConnections(graph, 9)), outerRows);
    // The outer report starts with the instrument's own ports, not with any inner module.
    EXPECT_EQ(outerRows.front().fromModule, "instrument_5");
}

} // namespace
