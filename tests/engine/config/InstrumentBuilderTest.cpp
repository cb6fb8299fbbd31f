/*
 * Checks that InstrumentBuilder turns an InstrumentConfig into an Instrument whose modules come
 * from the ModuleFactory singleton. The fixture installs a creator that makes SilentBackend
 * outputs for each test and clears it afterwards. buildOne wraps one module in an instrument and
 * captures standard error during the build. It then drops the first captured line, so only the
 * builder's warnings remain. The cases cover factory-numbered names, how text, integer, boolean
 * and double values reach parameters of each type, clamping to ranges, warnings for unknown keys,
 * port links made from connections, and the text of each failure.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/config/InstrumentBuilder.hpp"
#include "engine/config/InstrumentConfig.hpp"
#include "engine/core/AudioOutputBackendFactory.hpp"
#include "engine/core/IAudioOutputBackend.hpp"
#include "engine/module/FilterType.hpp"
#include "engine/module/IModule.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/module/WaveformType.hpp"
#include "engine/signal/AudioSignal.hpp"

using Engine::Config::ConnectionConfig;
using Engine::Config::InstrumentBuilder;
using Engine::Config::InstrumentConfig;
using Engine::Config::ModuleConfig;
using Engine::Config::ParamValue;
using Engine::Module::IModule;
using Engine::Module::Instrument;
using ::testing::HasSubstr;

namespace {

class SilentBackend : public Engine::Core::IAudioOutputBackend {
public:
    bool open() override { return true; }
    void close() override {}
    size_t write(const double*, size_t count) override { return count; }
};

class InstrumentBuilderTest : public ::testing::Test {
protected:
    // The factory is process-wide, so ids keep rising across tests and are read at run time
    // through nextId.
    ModuleFactory& factory = ModuleFactory::getInstance();
    InstrumentBuilder builder{&factory, nullptr};

    void SetUp() override
    {
        Engine::Core::AudioOutputBackendFactory::setCreator([] {
            return std::make_shared<SilentBackend>();
        });
    }
    // An empty function clears the creator, so no later test inherits the silent backend.
    void TearDown() override { Engine::Core::AudioOutputBackendFactory::setCreator({}); }

    // The id the factory hands out next.
    int nextId() { return factory.create("instrument_audio_out", nullptr)->getId() + 1; }

    std::shared_ptr<Instrument> build(const InstrumentConfig& config)
    {
        return std::dynamic_pointer_cast<Instrument>(builder.buildInstrument(config));
    }

    // One module of `type` with the given parameters, built alone and returned
    // with what the build wrote on standard error.
    std::pair<std::shared_ptr<IModule>, std::string> buildOne(const std::string& type,
                                                              std::unordered_map<std::string, ParamValue> params)
    {
        InstrumentConfig config{"solo", {ModuleConfig{type, "m", std::move(params)}}, {}};
        ::testing::internal::CaptureStderr();
        auto instrument = build(config);
        auto output = ::testing::internal::GetCapturedStderr();
        // If no newline is found, npos + 1 wraps to 0 and nothing is erased.
        const auto creation = output.find('\n');
        output.erase(0, creation + 1); // the creation line
        return {instrument->getGraph().getModules().at(0), output};
    }

    // T must match the parameter's stored type: double for cutoff, float for CPM, and the enum for
    // waveform or filter type. A module without a Parameters base makes dynamic_cast throw
    // std::bad_cast.
    template <typename T> static T valueOf(const std::shared_ptr<IModule>& module, const std::string& name)
    {
        const auto& parameters = dynamic_cast<const Engine::Module::Parameters&>(*module);
        return std::dynamic_pointer_cast<Engine::Module::Param<T>>(parameters.getParam(name))->value;
    }
};

// Wraps the text in the ANSI codes for a yellow foreground and a reset, then adds a newline, which
// is the exact shape of each builder warning.
std::string yellow(const std::string& text)
{
    return "\033[33m" + text + "\033[0m\n";
}

} // namespace

TEST_F(InstrumentBuilderTest, NamesTheInstrumentAndItsModulesAfterTheFile)
{
    // nextId itself creates a module, so the id it returns goes to the instrument. If it returns
    // 7, the instrument is "lead_7" and the module created after it is "osc_8", first named
    // "oscillator_8".
    const int id = nextId();
    ::testing::internal::CaptureStderr();
    const auto instrument = build({"lead", {ModuleConfig{"oscillator", "osc", {}}}, {}});
    const auto output = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(instrument);
    EXPECT_EQ(instrument->getName(), "lead_" + std::to_string(id));
    const auto modules = instrument->getGraph().getModules();
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0]->getName(), "osc_" + std::to_string(id + 1));
    EXPECT_THAT(output,
                HasSubstr("Creating module of type: oscillator with initial name: oscillator_" + std::to_string(id + 1)
                          + " and new name: osc\n"));
}

TEST_F(InstrumentBuilderTest, TextValuesSetWaveformsAndFilterTypesOnly)
{
    using Engine::Module::FilterType;
    using Engine::Module::WaveformType;

    // Only exact lowercase names are recognized: "Square" leaves the oscillator on Sine and prints
    // a warning naming the value and the module.
    auto [square, quiet] = buildOne("oscillator", {{"waveform", std::string("square")}});
    EXPECT_EQ(valueOf<WaveformType>(square, "waveform"), WaveformType::Square);
    EXPECT_EQ(quiet, "");

    auto [capital, unknownWave] = buildOne("oscillator", {{"waveform", std::string("Square")}});
    EXPECT_EQ(valueOf<WaveformType>(capital, "waveform"), WaveformType::Sine);
    EXPECT_EQ(unknownWave,
              yellow("Warning: Unknown waveform type Square for parameter waveform in module " + capital->getName()));

    auto [bandpass, none] = buildOne("filter", {{"type", std::string("bandpass")}});
    EXPECT_EQ(valueOf<FilterType>(bandpass, "type"), FilterType::BandPass);
    EXPECT_EQ(none, "");

    auto [comb, unknownType] = buildOne("filter", {{"type", std::string("comb")}});
    EXPECT_EQ(valueOf<FilterType>(comb, "type"), FilterType::LowPass);
    EXPECT_EQ(unknownType, yellow("Warning: Unknown filter type comb for parameter type in module " + comb->getName()));

    // Only an oscillator's "waveform" is read from text.
    auto [filter, mismatch] = buildOne("filter", {{"cutoff", std::string("sine")}});
    EXPECT_EQ(valueOf<double>(filter, "cutoff"), 1000.0);
    EXPECT_EQ(mismatch, yellow("Warning: Type mismatch for parameter cutoff in module " + filter->getName()));
}

TEST_F(InstrumentBuilderTest, NumbersSetOnlyParametersOfTheirOwnType)
{
    // An integer and a boolean both set double parameters without a warning: 1000 becomes 1000.0
    // and true becomes 1.0.
    auto [asInt, intOutput] = buildOne("filter", {{"cutoff", 1000}, {"resonance", true}});
    EXPECT_EQ(valueOf<double>(asInt, "cutoff"), 1000.0);
    EXPECT_EQ(valueOf<double>(asInt, "resonance"), 1.0);
    EXPECT_EQ(intOutput, "");

    auto [asDouble, doubleOutput] = buildOne("filter", {{"cutoff", 250.0}});
    EXPECT_EQ(valueOf<double>(asDouble, "cutoff"), 250.0);

    // A float parameter can never be set from a file.
    auto [sequencer, sequencerOutput] = buildOne("polyrhythmic_sequencer", {{"CPM", 90.0}});
    // 90.0 is ignored and CPM keeps 30.0f; the integer 100 below likewise leaves tint at 500.0f.
    // Their warnings are not checked.
    EXPECT_EQ(valueOf<float>(sequencer, "CPM"), 30.0f);
    auto [arpeggiator, arpeggiatorOutput] = buildOne("arpegiator", {{"tint", 100}});
    EXPECT_EQ(valueOf<float>(arpeggiator, "tint"), 500.0f);
}

TEST_F(InstrumentBuilderTest, FileNumbersAreHeldToTheirParametersRange)
{
    struct Case {
        const char* type;
        const char* parameter;
        double given;
        double held;
    };
    // Each value outside the range lands on the nearest bound: pitch within ±24, attack at most
    // 60, sustain at least 0, cutoff at most 20000, resonance at least 0.1, envamount at least
    // -100000. 7.5 is inside the range and passes unchanged.
    const Case cases[] = {
        {"oscillator", "pitch", 1e308, 24.0}, {"oscillator", "pitch", -1e308, -24.0},
        {"oscillator", "pitch", 7.5, 7.5},    {"adsr", "attack", 1e308, 60.0},
        {"adsr", "sustain", -3.0, 0.0},       {"filter", "cutoff", 1e9, 20000.0},
        {"filter", "resonance", 0.0, 0.1},    {"filter", "envamount", -1e300, -100000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.parameter);
        auto [module, output] = buildOne(c.type, {{c.parameter, c.given}});
        EXPECT_EQ(valueOf<double>(module, c.parameter), c.held);
    }
}

TEST_F(InstrumentBuilderTest, ModulesWithoutParametersWarnForEveryKey)
{
    for (const char* type : {"audio_out", "debug"}) {
        auto [module, output] = buildOne(type, {{"gain", 1.0}});
        EXPECT_EQ(output, yellow("Warning: Parameter gain not found in module " + module->getName())) << type;
    }
    auto [adsr, output] = buildOne("adsr", {{"volume", 1.0}});
    EXPECT_EQ(output, yellow("Warning: Parameter volume not found in module " + adsr->getName()));
}

TEST_F(InstrumentBuilderTest, ConnectionsLinkPortsWithoutGraphConnections)
{
    // "osc" also matches osc2, added first: the first name containing it wins.
    const auto instrument = build(
        {"pair",
         {ModuleConfig{"oscillator", "osc2", {}}, ModuleConfig{"oscillator", "osc", {}},
          ModuleConfig{"instrument_audio_out", "collector", {}}},
         {ConnectionConfig{"osc", "out", "collector", "in"}, ConnectionConfig{"osc", "out", "collector", "in"}}});
    auto& graph = instrument->getGraph();
    // Connections become direct links between ports, and the graph's own connection list stays
    // empty.
    EXPECT_TRUE(graph.getConnections().empty());

    const auto modules = graph.getModules();
    auto block = std::make_shared<Engine::Signal::AudioSignal>(std::vector<double>(4, 0.25), 4);
    // modules[0] is osc2: "osc" matched it first by substring, and the duplicate connection linked
    // it a second time.
    modules[0]->getOutputPort("out")->send(block);
    const auto collectorInput = modules[2]->getInputPort("in");
    EXPECT_EQ(collectorInput->receive(), block);
    EXPECT_EQ(collectorInput->receive(), block); // linked twice
    EXPECT_EQ(collectorInput->receive(), nullptr);

    // The module named exactly "osc" was never linked, so its output reaches nothing.
    modules[1]->getOutputPort("out")->send(block);
    EXPECT_EQ(collectorInput->receive(), nullptr);
}

TEST_F(InstrumentBuilderTest, FailuresNameTheirCause)
{
    struct Case {
        InstrumentConfig config;
        const char* message;
    };
    // "arpeggiator" is not the spelling the factory accepted earlier. "env" is contained in no
    // module name. An empty port name is refused even though an empty module name matches, and the
    // oscillator has no input named "in".
    const Case cases[] = {
        {{"x", {ModuleConfig{"arpeggiator", "a", {}}}, {}}, "ModuleFactory::create - unknown module: arpeggiator"},
        {{"x", {ModuleConfig{"oscillator", "osc", {}}}, {ConnectionConfig{"osc", "out", "env", "in"}}},
         "Invalid module name in connection"},
        {{"x", {ModuleConfig{"oscillator", "osc", {}}}, {ConnectionConfig{"osc", "", "osc", "freqcv"}}},
         "Invalid port name in connection"},
        {{"x", {ModuleConfig{"oscillator", "osc", {}}}, {ConnectionConfig{"osc", "out", "osc", "in"}}},
         "Invalid port name in connection"},
    };
    for (const auto& c : cases) {
        try {
            builder.buildInstrument(c.config);
            // Reached only when nothing was thrown; the loop then goes on. Exceptions other than
            // runtime_error escape and end the test.
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST_F(InstrumentBuilderTest, AnEmptyModuleTextMatchesTheFirstModule)
{
    // Every name contains the empty string, so "" selects the first module, osc.
    const auto instrument
        = build({"x",
                 {ModuleConfig{"oscillator", "osc", {}}, ModuleConfig{"instrument_audio_out", "sink", {}}},
                 {ConnectionConfig{"", "out", "sink", "in"}}});
    const auto modules = instrument->getGraph().getModules();
    auto block = std::make_shared<Engine::Signal::AudioSignal>(std::vector<double>(2, 0.5), 2);
    modules[0]->getOutputPort("out")->send(block);
    EXPECT_EQ(modules[1]->getInputPort("in")->receive(), block);
}
