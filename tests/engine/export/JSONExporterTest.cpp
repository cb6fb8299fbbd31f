/*
 * Tests JSONExporter, which writes each visited module of a graph as a "modules" entry with a name
 * and a type. Option bits add each module's parameters, a "connections" table of five-field rows,
 * and an Instrument's inner graph as a nested "submodules" document. Modules come from the
 * ModuleFactory singleton by type name. The fixture installs a creator for a backend that opens,
 * closes and writes without doing anything in SetUp, and clears it in TearDown. Each exportGraph
 * call replaces the document left by the previous one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/AudioGraph.hpp"
#include "engine/core/AudioOutputBackendFactory.hpp"
#include "engine/core/IAudioOutputBackend.hpp"
#include "engine/export/JSONExporter.hpp"
#include "engine/module/FilterType.hpp"
#include "engine/module/IModule.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/MixModule.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/module/PolyrhythmicSequencerModule.hpp"
#include "engine/module/WaveformType.hpp"

using Engine::AudioGraph;
using Engine::JSONExporter;
using Engine::Module::IModule;
using nlohmann::json;
using ::testing::HasSubstr;

namespace {

// All three option bits together. exportGraph takes the options as a bitmask, so 0 exports names
// and types only.
constexpr int kAllOptions
    = JSONExporter::ExportParameters | JSONExporter::ExportConnections | JSONExporter::ExportSubmodules;

class SilentBackend : public Engine::Core::IAudioOutputBackend {
public:
    bool open() override { return true; }
    void close() override {}
    // Reports every sample as written, so callers never see a short write.
    size_t write(const double*, size_t count) override { return count; }
};

class JSONExporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Engine::Core::AudioOutputBackendFactory::setCreator([] {
            return std::make_shared<SilentBackend>();
        });
    }
    // An empty creator is installed so the silent backend does not carry over into other tests.
    void TearDown() override { Engine::Core::AudioOutputBackendFactory::setCreator({}); }

    static std::shared_ptr<IModule> make(const std::string& type)
    {
        // The factory assigns module names, so the tests read names back with getName instead of
        // writing them out.
        return ModuleFactory::getInstance().create(type, nullptr);
    }

    // The engine's graph right after start: the output fed by a mixer of 8 more inputs.
    static AudioGraph startUpScene()
    {
        AudioGraph graph;
        const auto output = make("audio_out");
        const auto mixer = make("mix");
        auto& mix = dynamic_cast<Engine::Module::MixModule&>(*mixer);
        // createPorts follows setInputCount, so the mixer's ports are rebuilt for the new count
        // before the graph connects to them.
        mix.setInputCount(8);
        mix.createPorts();
        graph.addModule(output);
        graph.addModule(mixer);
        // The mixer's first output feeds the output module's first input; this is the scene's only
        // graph connection.
        graph.connect(mixer->getOutputs()[0], output->getInputs()[0]);
        return graph;
    }

    // The entry of one module of `type`, exported alone with parameters.
    static json exportedAlone(const std::shared_ptr<IModule>& module)
    {
        AudioGraph graph;
        graph.addModule(module);
        JSONExporter exporter;
        exporter.exportGraph(graph, JSONExporter::ExportParameters);
        // Returns the first module entry. at() throws if the export produced no modules array.
        return exporter.getJson().at("modules").at(0);
    }

    // T must be the parameter's exact stored type, and the named parameter must exist on a module
    // that derives from Parameters.
    template <typename T> static void setParam(const std::shared_ptr<IModule>& module, const std::string& name, T value)
    {
        const auto& parameters = dynamic_cast<const Engine::Module::Parameters&>(*module);
        std::dynamic_pointer_cast<Engine::Module::Param<T>>(parameters.getParam(name))->value = value;
    }

    // An instrument holding an oscillator linked to its collector by a port link only.
    static std::shared_ptr<Engine::Module::Instrument> smallInstrument()
    {
        auto instrument = std::dynamic_pointer_cast<Engine::Module::Instrument>(make("instrument"));
        const auto collector = make("instrument_audio_out");
        const auto oscillator = make("oscillator");
        oscillator->getOutputs()[0]->connect(collector->getInputs()[0]);
        // The collector is added before the oscillator, which fixes their order in the submodules
        // list checked later.
        instrument->getGraph().addModule(collector);
        instrument->getGraph().addModule(oscillator);
        return instrument;
    }
};

} // namespace

TEST_F(JSONExporterTest, StartUpSceneWithoutOptionsIsTwelveLines)
{
    auto graph = startUpScene();
    const auto modules = graph.getModules();
    JSONExporter exporter;
    exporter.exportGraph(graph, 0);
    // With options 0 each entry holds only name and then type. dump(0) puts every element on its
    // own line with no indentation, giving twelve lines in all.
    const std::string text = exporter.getJson().dump(0);
    EXPECT_EQ(text,
              "{\n\"modules\": [\n{\n\"name\": \"" + modules[0]->getName()
                  + "\",\n\"type\": \"audio_out\"\n},\n{\n\"name\": \"" + modules[1]->getName()
                  + "\",\n\"type\": \"mix\"\n}\n]\n}");
}

TEST_F(JSONExporterTest, StartUpSceneWithParametersAndEveryOption)
{
    auto graph = startUpScene();
    const std::string output = graph.getModules()[0]->getName();
    const std::string mixer = graph.getModules()[1]->getName();

    JSONExporter exporter;
    exporter.exportGraph(graph, JSONExporter::ExportParameters);
    // With parameters only, the mix entry gets an empty parameters object, audio_out gets no
    // parameters key, and no connections key appears.
    EXPECT_EQ(exporter.getJson(),
              json::parse(R"({"modules": [{"name": ")" + output + R"(", "type": "audio_out"}, {"name": ")" + mixer
                          + R"(", "type": "mix", "parameters": {}}]})"));

    // Exporting again with all options replaces the previous document on the same exporter.
    exporter.exportGraph(graph, kAllOptions);
    const auto& rows = exporter.getJson().at("connections");
    // The output's input shows only as the mixer's destination; then the
    // mixer's second "out" and its ten inputs, all unconnected.
    ASSERT_EQ(rows.size(), 12u);
    // Each row is a one-letter signal code, the source module and port, then the destination
    // module and port. The link row names the destination port "AudioIn", and unconnected ends use
    // "none" with an empty port.
    EXPECT_EQ(rows[0], json({"A", mixer, "out", output, "AudioIn"}));
    EXPECT_EQ(rows[1], json({"A", mixer, "out", "none", ""}));
    EXPECT_EQ(rows[2], json({"A", "none", "", mixer, "in0"}));
    EXPECT_EQ(rows[11], json({"A", "none", "", mixer, "in7"}));
}

TEST_F(JSONExporterTest, GraphsWithoutVisitedModulesExportNull)
{
    AudioGraph graph;
    JSONExporter exporter;
    // An empty graph leaves the document null.
    exporter.exportGraph(graph, 0);
    EXPECT_EQ(exporter.getJson().dump(0), "null");

    for (const char* type : {"debug", "event_emitter", "poly_rhythm"}) {
        graph.addModule(make(type));
    }
    // Modules the exporter does not visit also leave it null, even with ExportParameters set.
    exporter.exportGraph(graph, JSONExporter::ExportParameters);
    EXPECT_TRUE(exporter.getJson().is_null());

    AudioGraph empty;
    JSONExporter withConnections;
    withConnections.exportGraph(empty, JSONExporter::ExportConnections);
    // ExportConnections alone still writes an empty connections array for an empty graph.
    EXPECT_EQ(withConnections.getJson(), json::parse(R"({"connections": []})"));
    // A second export starts from the first one's cleared document.
    withConnections.exportGraph(graph, 0);
    // This exporter ends as an empty object, not null like the fresh exporter above, because it
    // starts from the earlier export's document.
    EXPECT_EQ(withConnections.getJson(), json::object());
}

TEST_F(JSONExporterTest, EachClassWritesItsParameters)
{
    // Values are the factory defaults except the oscillator's waveform. audio_out,
    // instrument_audio_out and instrument write no parameters key at all.
    const auto oscillator = make("oscillator");
    setParam(oscillator, "waveform", Engine::Module::WaveformType::Square);
    // The waveform enum is written as an integer, 1 for Square.
    EXPECT_EQ(exportedAlone(oscillator).at("parameters"), json::parse(R"({"waveform": 1, "pitch": 0.0})"));

    EXPECT_EQ(exportedAlone(make("adsr")).at("parameters"),
              json::parse(R"({"attack": 0.1, "decay": 0.1, "sustain": 0.5, "release": 0.5})"));
    EXPECT_EQ(exportedAlone(make("envelope")).at("parameters"),
              json::parse(R"({"attack": 0.0, "decay": 1.0, "sustain": 0.0, "release": 0.0})"));
    EXPECT_EQ(exportedAlone(make("arpegiator")).at("parameters"),
              json::parse(R"({"timeInterval": 500.0, "noteSequence": [60, 64, 67]})"));
    EXPECT_EQ(exportedAlone(make("step_sequencer")).at("parameters"),
              json::parse(R"({"tracks": [], "stepCount": 16, "bpm": 60.0})"));
    EXPECT_EQ(exportedAlone(make("sampler")).at("parameters"), json::parse(R"({"samples": []})"));
    EXPECT_EQ(exportedAlone(make("polyrhythmic_sequencer")).at("parameters"),
              json::parse(R"({"CPM": 30.0, "Circles": []})"));
    EXPECT_FALSE(exportedAlone(make("audio_out")).contains("parameters"));
    EXPECT_FALSE(exportedAlone(make("instrument_audio_out")).contains("parameters"));
    EXPECT_FALSE(exportedAlone(make("instrument")).contains("parameters"));
}

// The filter's four values are exported under the keys shown, with BandPass written as 2. Looking
// up two of them by lower-case names prints one "Missing param" line each on stderr.
TEST_F(JSONExporterTest, FilterParametersComeFromTheirShortNamesAfterTwoErrorLines)
{
    const auto filter = make("filter");
    setParam(filter, "type", Engine::Module::FilterType::BandPass);
    ::testing::internal::CaptureStderr();
    const auto entry = exportedAlone(filter);
    const auto output = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(entry.at("parameters"),
              json::parse(R"({"filterType": 2, "cutoffFrequency": 1000.0, "resonance": 1.0, "envamount": 2000.0})"));
    EXPECT_THAT(output, HasSubstr("[JSONExporter] Missing param 'filtertype' in module '" + filter->getName() + "'"));
    EXPECT_THAT(output,
                HasSubstr("[JSONExporter] Missing param 'cutofffrequency' in module '" + filter->getName() + "'"));
}

TEST_F(JSONExporterTest, AParameterOfAnotherTypeIsLeftOut)
{
    const auto oscillator = make("oscillator");
    JSONExporter exporter;
    ::testing::internal::CaptureStderr();
    // A float read of the double pitch logs "Bad type", and a name the debug module lacks logs
    // "Missing param"; both return a value that tests false.
    EXPECT_FALSE(exporter.getParamValue<float>(*oscillator, "pitch"));
    EXPECT_FALSE(exporter.getParamValue<double>(*make("debug"), "pitch"));
    const auto output = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(output,
                HasSubstr("[JSONExporter] Bad type for param 'pitch' in module '" + oscillator->getName() + "'"));
    // The debug module's name is only known up to its prefix, so the check stops at "debug_".
    EXPECT_THAT(output, HasSubstr("[JSONExporter] Missing param 'pitch' in module 'debug_"));
    // With the exact type double, the same parameter reads back as 0.0.
    EXPECT_EQ(exporter.getParamValue<double>(*oscillator, "pitch"), 0.0);
}

TEST_F(JSONExporterTest, SequencerCirclesExportDivisionsAndSteps)
{
    const auto sequencer = make("polyrhythmic_sequencer");
    // applyCircleUpdated builds a pattern from a circle-update message with reset. The subdivision
    // holds two notes, one of them inactive.
    const auto edit = Engine::Module::applyCircleUpdated(
        {}, json::parse(R"({"reset": true, "circles": [{"subdivisions": [{"mod": "default", "notes": [
            {"value": 60, "velocity": 100, "active": true, "duration": 1},
            {"value": 62, "velocity": 90, "active": false, "duration": 2}]}]}]})"));
    // The edit carries a pattern only when the message defines one, and the test requires it
    // before dereferencing.
    ASSERT_TRUE(edit.pattern.has_value());
    dynamic_cast<Engine::Module::PolyrhythmicSequencerModule&>(*sequencer).setCircles(*edit.pattern);
    // Each subdivision is written as a division with note and velocity steps. Active and duration
    // are dropped, the inactive note is still listed, and the two-note subdivision exports as
    // division 2.
    EXPECT_EQ(exportedAlone(sequencer).at("parameters").at("Circles"),
              json::parse(R"([{"divisions": [{"division": 2, "steps": [
                  {"note": 60, "velocity": 100}, {"note": 62, "velocity": 90}]}]}])"));
}

TEST_F(JSONExporterTest, InstrumentsExportTheirInnerGraphOnlyAsSubmodules)
{
    const auto instrument = smallInstrument();
    AudioGraph graph;
    graph.addModule(instrument);
    const auto inner = instrument->getGraph().getModules();

    JSONExporter exporter;
    exporter.exportGraph(graph, 0);
    // Options 0 write the instrument as a single entry without submodules.
    EXPECT_EQ(exporter.getJson(), json({{"modules", {{{"type", "instrument"}, {"name", instrument->getName()}}}}}));

    exporter.exportGraph(graph, JSONExporter::ExportSubmodules);
    // ExportSubmodules nests the inner graph as its own document with a modules list, while the
    // outer list keeps its single entry.
    const auto& submodules = exporter.getJson().at("modules").at(0).at("submodules");
    EXPECT_EQ(submodules,
              json({{"modules",
                     {{{"type", "instrument_audio_out"}, {"name", inner[0]->getName()}},
                      {{"type", "oscillator"}, {"name", inner[1]->getName()}}}}}));
    EXPECT_EQ(exporter.getJson().at("modules").size(), 1u);

    exporter.exportGraph(graph, kAllOptions);
    const auto& document = exporter.getJson();
    // With all options, the nested document also gets its own connections table.
    const auto& innerRows = document.at("modules").at(0).at("submodules").at("connections");
    // The port link is not a graph connection: both ends show as unconnected.
    EXPECT_EQ(innerRows,
              json({{"A", inner[0]->getName(), "out", "none", ""},
                    {"A", "none", "", inner[0]->getName(), "in"},
                    {"A", inner[1]->getName(), "out", "none", ""},
                    {"C", "none", "", inner[1]->getName(), "freqcv"}}));
    EXPECT_EQ(document.at("connections").size(), 3u); // the instrument's own three ports
    // The instrument's own ports have descriptive names. Its audio output row carries "A" and its
    // event input row "E".
    EXPECT_EQ(document.at("connections")[0], json({"A", instrument->getName(), "Instrument Audio Output", "none", ""}));
    EXPECT_EQ(document.at("connections")[1], json({"E", "none", "", instrument->getName(), "Instrument Event Input"}));
}
