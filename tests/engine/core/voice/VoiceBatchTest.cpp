// Which instruments' voices may be rendered together: only those whose
// blocks never cross from one voice into another. The samples themselves are
// compared with rendering voice by voice in InstrumentSoundTest.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/AudioGraph.hpp"
#include "engine/config/InstrumentBuilder.hpp"
#include "engine/config/InstrumentConfig.hpp"
#include "engine/core/voice/Voice.hpp"
#include "engine/core/voice/VoiceBatch.hpp"
#include "engine/module/FilterModule.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/module/WaveformType.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"

namespace {

using nlohmann::json;

// One module entry in the instrument config's JSON shape; params default to an empty object.
json module(const std::string& type, const std::string& name, json params = json::object())
{
    return {{"type", type}, {"name", name}, {"params", params}};
}

// Ports are named "module:port", as in "v_osc:out".
json link(const std::string& from, const std::string& to)
{
    return {{"from", from}, {"to", to}};
}

// Listed as instrument files list them: a voice runs the last one first.
json voiceOf(json modules, json links)
{
    // A voice description with the fields the config is parsed from: name, modules and
    // connections.
    return {{"name", "v"}, {"modules", modules}, {"connections", links}};
}

json chain()
{
    // Oscillator into filter into amplitude envelope into the collector. Because the list is
    // reversed, each module runs after its source.
    return voiceOf({module("instrument_audio_out", "v_out"), module("adsr", "v_amp"), module("filter", "v_filter"),
                    module("oscillator", "v_osc", {{"waveform", "sawtooth"}})},
                   {link("v_osc:out", "v_filter:in"), link("v_filter:out", "v_amp:in"), link("v_amp:out", "v_out:in")});
}

// One parameterised case: the name labels the test, and together is the canRender result expected
// at 512 frames.
struct BatchCase {
    std::string name;
    json instrument;
    bool together;
    // Done to the built instrument before the voices are looked at.
    std::function<void(Engine::Module::Instrument&)> prepare = [](Engine::Module::Instrument&) {};
};

// Lets googletest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const BatchCase& batchCase, std::ostream* out)
{
    *out << batchCase.name;
}

void setNoise(Engine::Module::Instrument& instrument, const std::string& name)
{
    // The module must exist and hold a "waveform" parameter of type Param<WaveformType>. Neither
    // cast result is checked.
    const auto oscillator = instrument.getGraph().findModule(name);
    std::dynamic_pointer_cast<Engine::Module::Param<Engine::Module::WaveformType>>(
        dynamic_cast<Engine::Module::Parameters&>(*oscillator).getParam("waveform"))
        ->value
        = Engine::Module::WaveformType::Noise;
}

// An input port of no module in any graph. Linking an output to it makes a link that leaves the
// graph.
const auto kForeignInput = std::make_shared<Engine::Port::InputPort>("elsewhere", Engine::Signal::SignalType::Audio);

std::vector<BatchCase> batchCases()
{
    // Most cases expected false have a module that runs before its source: with the list reversed,
    // v_osc runs before v_penv, and v_out before v_filter. Others have one input fed by two
    // outputs, a kind without a kernel (mix), a link leaving the graph, or a signal left in an
    // input.
    return {
        {"chain", chain(), true},
        {"envelopes_on_pitch_and_cutoff",
         voiceOf({module("instrument_audio_out", "v_out"), module("adsr", "v_amp"), module("filter", "v_filter"),
                  module("envelope", "v_fenv"), module("oscillator", "v_osc"), module("envelope", "v_penv")},
                 {link("v_osc:out", "v_filter:in"), link("v_penv:out", "v_osc:freqcv"),
                  link("v_fenv:out", "v_filter:cutoffCV"), link("v_filter:out", "v_amp:in"),
                  link("v_amp:out", "v_out:in")}),
         true},
        {"a_pitch_envelope_running_after_its_oscillator",
         voiceOf({module("instrument_audio_out", "v_out"), module("envelope", "v_penv"), module("oscillator", "v_osc")},
                 {link("v_penv:out", "v_osc:freqcv"), link("v_osc:out", "v_out:in")}),
         false},
        {"no_collector",
         voiceOf({module("adsr", "v_amp"), module("oscillator", "v_osc")}, {link("v_osc:out", "v_amp:in")}), true},
        {"unlinked_inputs",
         voiceOf({module("instrument_audio_out", "v_out"), module("filter", "v_filter")}, json::array()), true},
        {"a_module_runs_before_its_source",
         voiceOf({module("oscillator", "v_osc"), module("filter", "v_filter"), module("instrument_audio_out", "v_out")},
                 {link("v_osc:out", "v_filter:in"), link("v_filter:out", "v_out:in")}),
         false},
        {"an_input_fed_twice",
         voiceOf({module("instrument_audio_out", "v_out"), module("filter", "v_filter"), module("oscillator", "v_a"),
                  module("oscillator", "v_b")},
                 {link("v_a:out", "v_filter:in"), link("v_b:out", "v_filter:in"), link("v_filter:out", "v_out:in")}),
         false},
        {"a_control_link_into_audio_delivers_nothing",
         voiceOf({module("instrument_audio_out", "v_out"), module("envelope", "v_env")},
                 {link("v_env:out", "v_out:in")}),
         true},
        {"a_module_without_a_kernel",
         voiceOf({module("instrument_audio_out", "v_out"), module("mix", "v_mix"), module("oscillator", "v_osc")},
                 {link("v_osc:out", "v_mix:in0"), link("v_mix:out", "v_out:in")}),
         false},
        {"a_link_out_of_the_graph", chain(), false,
         [](Engine::Module::Instrument& instrument) {
             // v_amp keeps its link into v_out and gains a second one into kForeignInput.
             instrument.getGraph().findModule("v_amp")->getOutputPort("out")->connect(kForeignInput);
         }},
        {"one_noise_oscillator", chain(), true,
         [](Engine::Module::Instrument& instrument) {
             setNoise(instrument, "v_osc");
         }},
        // Each voice draws noise from its own generator, so noise renders side by side too.
        {"two_noise_oscillators",
         voiceOf({module("instrument_audio_out", "v_out"), module("oscillator", "v_a"), module("oscillator", "v_b")},
                 {link("v_b:out", "v_out:in")}),
         true,
         [](Engine::Module::Instrument& instrument) {
             // Only v_b reaches the collector; v_a is a noise oscillator linked nowhere.
             setNoise(instrument, "v_a");
             setNoise(instrument, "v_b");
         }},
        {"a_signal_waiting_in_a_shared_input", chain(), false,
         [](Engine::Module::Instrument& instrument) {
             // Pushed into the inner graph before the voices are copied, so this four-sample
             // silent block is waiting when planning starts.
             instrument.getGraph()
                 .findModule("v_filter")
                 ->getInputPort("in")
                 ->push(std::make_shared<Engine::Signal::AudioSignal>(std::vector<double>(4, 0.0), 4));
         }},
    };
}

// As an instrument does: looks at the inner graph, then plans from the first
// voice whose copy is one of the graph as it is now.
void follow(Engine::Core::VoiceBatch& batch, const Engine::AudioGraph& inner,
            const std::vector<std::shared_ptr<Engine::Core::Voice>>& voices)
{
    batch.follow(inner);
    for (const auto& voice : voices) {
        // The search stops at the first voice plan accepts. If plan accepts none, follow adds
        // nothing more.
        if (batch.plan(inner, voice->getGraph())) {
            return;
        }
    }
}

class VoiceBatchTest : public ::testing::TestWithParam<BatchCase> {};

TEST_P(VoiceBatchTest, RendersTogetherOnlyWhenNoBlockCrossesVoices)
{
    const BatchCase& batchCase = GetParam();
    // Builder output on stderr is captured around the build and thrown away.
    Engine::Config::InstrumentBuilder builder(&ModuleFactory::getInstance(), nullptr);
    ::testing::internal::CaptureStderr();
    const auto instrument = std::dynamic_pointer_cast<Engine::Module::Instrument>(
        builder.buildInstrument(batchCase.instrument.get<Engine::Config::InstrumentConfig>()));
    ::testing::internal::GetCapturedStderr();
    // The cast yields null if the build gave no Instrument.
    ASSERT_NE(instrument, nullptr);
    // Runs before any voice is copied, so each copy carries the change.
    batchCase.prepare(*instrument);

    const Engine::AudioGraph& inner = instrument->getGraph();
    std::vector<std::shared_ptr<Engine::Core::Voice>> voices;
    // Three voices, each built from its own clone of the inner graph. The clone is released once
    // its Voice is made.
    for (int i = 0; i < 3; ++i) {
        const std::unique_ptr<Engine::AudioGraph> copy(inner.clone());
        voices.push_back(std::make_shared<Engine::Core::Voice>(*copy));
    }
    Engine::Core::VoiceBatch batch;
    follow(batch, inner, voices);
    EXPECT_EQ(batch.canRender(voices, 512), batchCase.together);
    EXPECT_FALSE(batch.canRender(voices, 0)) << "an empty block is rendered voice by voice";
}

// Test names come from the case names, which googletest needs to be letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Graphs, VoiceBatchTest, ::testing::ValuesIn(batchCases()),
                         [](const ::testing::TestParamInfo<BatchCase>& info) {
                             return info.param.name;
                         });

// Builds chain() as the parameterised test does, returning null if the result is no Instrument.
std::shared_ptr<Engine::Module::Instrument> buildChain()
{
    Engine::Config::InstrumentBuilder builder(&ModuleFactory::getInstance(), nullptr);
    ::testing::internal::CaptureStderr();
    const auto instrument = std::dynamic_pointer_cast<Engine::Module::Instrument>(
        builder.buildInstrument(chain().get<Engine::Config::InstrumentConfig>()));
    ::testing::internal::GetCapturedStderr();
    return instrument;
}

std::shared_ptr<Engine::Core::Voice> voiceFrom(const Engine::AudioGraph& inner)
{
    const std::unique_ptr<Engine::AudioGraph> copy(inner.clone());
    return std::make_shared<Engine::Core::Voice>(*copy);
}

TEST(VoiceBatch, LooksAgainWhenALinkIsAdded)
{
    const auto instrument = buildChain();
    ASSERT_NE(instrument, nullptr);
    Engine::AudioGraph& inner = instrument->getGraph();
    const std::vector<std::shared_ptr<Engine::Core::Voice>> voices{voiceFrom(inner)};
    Engine::Core::VoiceBatch batch;
    follow(batch, inner, voices);
    ASSERT_TRUE(batch.canRender(voices, 512));

    // The same change as the a_link_out_of_the_graph case, made after a plan already exists. The
    // second follow must notice it.
    inner.findModule("v_amp")->getOutputPort("out")->connect(kForeignInput);
    follow(batch, inner, voices);
    EXPECT_FALSE(batch.canRender(voices, 512));
}

TEST(VoiceBatch, VoicesOfAnOlderGraphRenderOneByOne)
{
    const auto instrument = buildChain();
    ASSERT_NE(instrument, nullptr);
    Engine::AudioGraph& inner = instrument->getGraph();
    const auto older = voiceFrom(inner);
    // Adding an oscillator makes the inner graph differ from older's copy. newer is copied
    // afterwards, so it matches the graph as it now is.
    inner.addModule(ModuleFactory::getInstance().create("oscillator", nullptr));
    const auto newer = voiceFrom(inner);

    Engine::Core::VoiceBatch batch;
    const std::vector<std::shared_ptr<Engine::Core::Voice>> both{older, newer};
    follow(batch, inner, both);
    // plan rejects older and accepts newer, but older is still among the voices rendered.
    EXPECT_FALSE(batch.canRender(both, 512));
    const std::vector<std::shared_ptr<Engine::Core::Voice>> newOnly{newer};
    follow(batch, inner, newOnly);
    EXPECT_TRUE(batch.canRender(newOnly, 512));
}

// A class derived from a sound module may process otherwise than the kernel
// its base registers, so its voices render one by one.
class QuieterFilter : public Engine::Module::FilterModule {
public:
    using FilterModule::FilterModule;
    // Keeps the derived type in each voice's copy, so the batch sees a QuieterFilter rather than
    // its base.
    IModule* clone() const override { return new QuieterFilter(*this); }
};

// Whether two voices of a filter into a collector render together.
bool filterVoicesRenderTogether(const std::shared_ptr<Engine::Module::IModule>& filter)
{
    // A hand-built graph: the filter's output links into the collector's input, and the collector
    // is added first.
    Engine::AudioGraph inner;
    const auto collector = ModuleFactory::getInstance().create("instrument_audio_out", nullptr);
    filter->getOutputPort("out")->connect(collector->getInputPort("in"));
    inner.addModule(collector);
    inner.addModule(filter);
    const std::vector<std::shared_ptr<Engine::Core::Voice>> voices{voiceFrom(inner), voiceFrom(inner)};
    Engine::Core::VoiceBatch batch;
    follow(batch, inner, voices);
    return batch.canRender(voices, 512);
}

TEST(VoiceBatch, ADerivedClassIsNotRenderedWithItsBasesKernel)
{
    EXPECT_FALSE(filterVoicesRenderTogether(std::make_shared<QuieterFilter>("v_filter")));
    // The factory's own filter, the base class itself, is expected to render together.
    EXPECT_TRUE(filterVoicesRenderTogether(ModuleFactory::getInstance().create("filter", nullptr)));
}

} // namespace
