#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "engine/export/JSONExporter.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/InstrumentAudioOutModule.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/signal/SignalType.hpp"
#include "support/LoopbackDispatcher.hpp"

using Engine::Module::Instrument;
using Engine::Module::InstrumentAudioOutModule;
using Engine::Signal::AudioSignal;
using Engine::Signal::EventSignal;
namespace EventType = Engine::Signal::EventType;
using nlohmann::json;

namespace {

// What the copies of one source module saw, pass by pass, in all voices.
struct Trace {
    std::vector<double> frequencies;
    std::vector<bool> gates;
};

// How a source's level moves once its gate is off.
enum class Release {
    Hold, // an instrument without an envelope: the level stays
    Halve, // halves every block
    Crawl, // falls so slowly that it outlasts any release
};

// Sends one block of its level per pass, as a voice's sound source would.
class SourceModule : public Engine::Module::BaseModule {
public:
    SourceModule(std::string moduleName, Release release, std::shared_ptr<Trace> trace)
        : release(release)
        , trace(std::move(trace))
    {
        name = std::move(moduleName);
        outputs.push_back(std::make_shared<Engine::Port::OutputPort>("out", Engine::Signal::SignalType::Audio));
    }

    IModule* clone() const override { return new SourceModule(*this); }
    void accept(Engine::IVisitor&) override {}

    void process(AudioContext& context) override
    {
        trace->frequencies.push_back(context.frequency);
        trace->gates.push_back(context.gate);
        if (!context.gate) {
            level *= release == Release::Hold ? 1.0 : release == Release::Halve ? 0.5 : 0.99999;
        }
        const auto frames = static_cast<size_t>(context.bufferSize);
        outputs[0]->send(std::make_shared<AudioSignal>(std::vector<double>(frames, level), frames));
    }

private:
    Release release;
    std::shared_ptr<Trace> trace;
    double level = 1.0;
};

// An instrument whose voices run source -> collector. The modules are added
// collector first: a voice runs them in the reverse order of adding.
class InstrumentTest : public ::testing::Test {
protected:
    void build(Release release, bool withCollector = true)
    {
        auto source = std::make_shared<SourceModule>("source_2", release, trace);
        if (withCollector) {
            auto collector = std::make_shared<InstrumentAudioOutModule>("instrument_audio_out_3");
            source->getOutputs()[0]->connect(collector->getInputs()[0]);
            instrument.getGraph().addModule(collector);
        }
        instrument.getGraph().addModule(source);
    }

    void send(int eventType, int note, int velocity = 100)
    {
        instrument.getInputs()[0]->push(
            std::make_shared<EventSignal>(eventType, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)));
    }

    std::shared_ptr<AudioSignal> pass()
    {
        instrument.process(context);
        return std::dynamic_pointer_cast<AudioSignal>(instrument.getOutputs()[0]->getLastSignal());
    }

    size_t activeVoices() { return instrument.getVoicePool().getActiveVoices().size(); }

    // Passes until no voice is active; the number of passes, or -1 beyond `limit`.
    int passesUntilSilent(int limit)
    {
        for (int passes = 1; passes <= limit; ++passes) {
            pass();
            instrument.getVoicePool().removeFreeVoices();
            if (activeVoices() == 0) {
                return passes;
            }
        }
        return -1;
    }

    std::shared_ptr<Trace> trace = std::make_shared<Trace>();
    Instrument instrument{"instrument_1"};
    AudioContext context;
};

TEST_F(InstrumentTest, PortsSlotAndVoices)
{
    ASSERT_EQ(instrument.getInputs().size(), 2u);
    EXPECT_EQ(instrument.getInputs()[0]->getName(), "Instrument Event Input");
    EXPECT_EQ(instrument.getInputs()[0]->getType(), Engine::Signal::SignalType::Event);
    EXPECT_EQ(instrument.getInputs()[1]->getName(), "Instrument Audio Input");
    ASSERT_EQ(instrument.getOutputs().size(), 1u);
    EXPECT_EQ(instrument.getOutputs()[0]->getName(), "Instrument Audio Output");
    EXPECT_EQ(instrument.getSlot(), -1);
    EXPECT_EQ(instrument.getVoicePool().getVoices().size(), 16u);
}

TEST_F(InstrumentTest, PassWithoutVoicesSendsOneSilentBlock)
{
    build(Release::Hold);
    auto listener = std::make_shared<Engine::Port::InputPort>("in0", Engine::Signal::SignalType::Audio);
    instrument.getOutputs()[0]->connect(listener);

    pass();
    const auto block = std::dynamic_pointer_cast<AudioSignal>(listener->receive());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(listener->receive(), nullptr);
    EXPECT_EQ(block->getSampleCount(), 512u);
    for (const double sample : block->getSamples()) {
        ASSERT_EQ(sample, 0.0);
    }
    EXPECT_TRUE(trace->frequencies.empty()) << "the inner modules themselves never run";
}

struct NoteCase {
    int note;
    double frequency;
};

class InstrumentNoteFrequency : public InstrumentTest, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(InstrumentNoteFrequency, VoiceRendersAtTheNotesFrequency)
{
    build(Release::Hold);
    send(EventType::NoteOn, GetParam().note);
    pass();
    ASSERT_EQ(trace->frequencies.size(), 1u);
    EXPECT_DOUBLE_EQ(trace->frequencies[0], GetParam().frequency);
    EXPECT_TRUE(trace->gates[0]);
    EXPECT_DOUBLE_EQ(context.frequency, GetParam().frequency) << "the context keeps the last voice's settings";
}

INSTANTIATE_TEST_SUITE_P(Notes, InstrumentNoteFrequency,
                         ::testing::Values(NoteCase{69, 440.0}, NoteCase{81, 880.0}, NoteCase{57, 220.0}),
                         [](const ::testing::TestParamInfo<NoteCase>& info) {
                             return "note" + std::to_string(info.param.note);
                         });

TEST_F(InstrumentTest, VoiceBlocksAreMixed)
{
    build(Release::Hold);
    send(EventType::NoteOn, 60);
    EXPECT_NEAR(pass()->getSamples()[0], std::tanh(0.9), 1e-12);
    send(EventType::NoteOn, 64);
    const auto two = pass();
    EXPECT_NEAR(two->getSamples()[511], std::tanh(2 * 0.9 / std::sqrt(2.0)), 1e-12);
    EXPECT_EQ(instrument.getVoicePool().getActiveVoices()[1]->getVelocity(), static_cast<float>(100 / 127.0));
}

TEST_F(InstrumentTest, NoteOffInTheSamePassAsItsNoteOnWaitsOneBlock)
{
    build(Release::Halve);
    send(EventType::NoteOn, 60);
    send(EventType::NoteOff, 60);
    const auto first = pass();
    EXPECT_NEAR(first->getSamples()[0], std::tanh(0.9), 1e-12) << "the note sounds for a whole block";
    ASSERT_EQ(trace->gates.size(), 1u);
    EXPECT_TRUE(trace->gates[0]);

    pass();
    ASSERT_EQ(trace->gates.size(), 2u);
    EXPECT_FALSE(trace->gates[1]) << "the held note-off applies from the next pass";
    EXPECT_TRUE(instrument.getVoicePool().getActiveVoices()[0]->isReleasing());
}

TEST_F(InstrumentTest, HeldNoteOffReleasesTheNewVoiceNotAnOlderOne)
{
    build(Release::Halve);
    send(EventType::NoteOn, 60);
    pass();
    const auto older = instrument.getVoicePool().getActiveVoices()[0];

    send(EventType::NoteOff, 60); // releases the older voice at once
    send(EventType::NoteOn, 60);
    send(EventType::NoteOff, 60); // held for the voice started in this pass
    pass();
    const auto newer = instrument.getVoicePool().getActiveVoices()[1];
    EXPECT_TRUE(older->isReleasing());
    EXPECT_TRUE(newer->isPlaying());
    pass();
    EXPECT_TRUE(newer->isReleasing());
}

TEST_F(InstrumentTest, ReleasingVoiceRendersUntilItsSoundHasDiedAway)
{
    build(Release::Halve);
    send(EventType::NoteOn, 60);
    pass();
    send(EventType::NoteOff, 60);
    const double firstReleased = pass()->getSamples()[0];
    const double secondReleased = pass()->getSamples()[0];
    EXPECT_NEAR(firstReleased, std::tanh(0.9 * 0.5), 1e-12);
    EXPECT_NEAR(secondReleased, std::tanh(0.9 * 0.25), 1e-12);

    // 0.5^17 is the first level below 1e-5; two released blocks have passed.
    EXPECT_EQ(passesUntilSilent(100), 15);
    EXPECT_EQ(trace->gates.size(), 18u);
}

TEST_F(InstrumentTest, VoiceThatDoesNotFadeStopsAfterOneReleasedBlock)
{
    build(Release::Hold);
    send(EventType::NoteOn, 60);
    pass();
    send(EventType::NoteOff, 60);
    EXPECT_EQ(passesUntilSilent(10), 1);
    EXPECT_EQ(trace->gates, (std::vector<bool>{true, false}));
}

TEST_F(InstrumentTest, ReleaseEndsAfterTenSeconds)
{
    build(Release::Crawl);
    send(EventType::NoteOn, 60);
    pass();
    send(EventType::NoteOff, 60);
    const int blocksInTenSeconds = static_cast<int>(std::ceil(10.0 * 44100 / 512));
    EXPECT_EQ(passesUntilSilent(2000), blocksInTenSeconds);
}

TEST_F(InstrumentTest, VoiceWithoutCollectorYieldsNothingAndIsFreedOnRelease)
{
    build(Release::Hold, false);
    for (int round = 0; round < 3; ++round) {
        for (int note = 40; note < 56; ++note) {
            send(EventType::NoteOn, note);
        }
        const auto block = pass();
        ASSERT_EQ(activeVoices(), 16u);
        EXPECT_EQ(block->getSamples()[0], 0.0);
        for (int note = 40; note < 56; ++note) {
            send(EventType::NoteOff, note);
        }
        EXPECT_EQ(passesUntilSilent(2), 1) << "round " << round;
    }
}

TEST_F(InstrumentTest, SeventeenthNoteOnIsDropped)
{
    build(Release::Hold);
    for (int note = 40; note < 57; ++note) {
        send(EventType::NoteOn, note);
    }
    const auto block = pass();
    EXPECT_EQ(activeVoices(), 16u);
    EXPECT_EQ(trace->frequencies.size(), 16u);
    for (const double frequency : trace->frequencies) {
        EXPECT_NE(frequency, 440.0 * std::pow(2.0, (56 - 69) / 12.0));
    }
    EXPECT_NEAR(block->getSamples()[0], std::tanh(16 * 0.225), 1e-12);
}

TEST_F(InstrumentTest, NoteOffForASilentNoteAndOtherEventsChangeNothing)
{
    build(Release::Hold);
    send(EventType::NoteOn, 60);
    pass();
    send(EventType::NoteOff, 61);
    send(7, 60);
    pass();
    EXPECT_TRUE(instrument.getVoicePool().getActiveVoices()[0]->isPlaying());
    EXPECT_EQ(instrument.getInputs()[0]->receive(), nullptr);
}

TEST_F(InstrumentTest, NonEventSignalEndsTheEventsOfThePass)
{
    build(Release::Hold);
    instrument.getInputs()[0]->push(std::make_shared<AudioSignal>(std::vector<double>(4, 0.0), 4));
    send(EventType::NoteOn, 60);
    pass();
    EXPECT_EQ(activeVoices(), 0u);
    pass();
    EXPECT_EQ(activeVoices(), 1u);
}

TEST_F(InstrumentTest, CloneSharesPortsVoicesAndSlot)
{
    build(Release::Hold);
    instrument.setSlot(3);
    send(EventType::NoteOn, 60);
    pass();
    std::unique_ptr<Engine::Module::IModule> copy(instrument.clone());
    auto& copied = dynamic_cast<Instrument&>(*copy);
    EXPECT_EQ(copied.getSlot(), 3);
    EXPECT_EQ(copied.getInputs(), instrument.getInputs());
    EXPECT_EQ(copied.getVoicePool().getActiveVoices(), instrument.getVoicePool().getActiveVoices());
    EXPECT_EQ(copied.getVoicePool().getMixStrategy(), instrument.getVoicePool().getMixStrategy());
    EXPECT_EQ(copied.getGraph().getModules(), instrument.getGraph().getModules());
}

TEST(ModuleGroup, ProcessRunsTheInnerGraphAndCopiesShareItsModules)
{
    auto trace = std::make_shared<Trace>();
    Engine::Module::ModuleGroup group;
    group.getGraph().addModule(std::make_shared<SourceModule>("source_1", Release::Hold, trace));
    AudioContext context;
    group.process(context);
    EXPECT_EQ(trace->frequencies.size(), 1u);

    std::unique_ptr<Engine::Module::IModule> copy(group.clone());
    EXPECT_EQ(dynamic_cast<Engine::Module::ModuleGroup&>(*copy).getGraph().getModules(), group.getGraph().getModules());
}

TEST(InstrumentAudioOutModule, PassesOneBlockPerPassOrSilence)
{
    InstrumentAudioOutModule collector("instrument_audio_out_1");
    AudioContext context;
    context.bufferSize = 64;
    collector.process(context);
    auto sent = std::dynamic_pointer_cast<AudioSignal>(collector.getOutputs()[0]->getLastSignal());
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->getSampleCount(), 64u);
    EXPECT_EQ(sent->getSamples(), std::vector<double>(64, 0.0));

    const auto older = std::make_shared<AudioSignal>(std::vector<double>(8, 0.1), 8);
    const auto newer = std::make_shared<AudioSignal>(std::vector<double>(8, 0.2), 8);
    collector.getInputs()[0]->push(older);
    collector.getInputs()[0]->push(newer);
    collector.process(context);
    EXPECT_EQ(collector.getOutputs()[0]->getLastSignal(), older) << "the same signal object goes on";
    EXPECT_EQ(collector.getInputs()[0]->receive(), newer);
}

TEST(InstrumentFactory, CreatesBothTypesByName)
{
    EventDispatcher dispatcher(nullptr, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<Instrument>(ModuleFactory::getInstance().create("instrument", &dispatcher)),
              nullptr);
    const auto collector = ModuleFactory::getInstance().create("instrument_audio_out", &dispatcher);
    EXPECT_NE(std::dynamic_pointer_cast<InstrumentAudioOutModule>(collector), nullptr);
    EXPECT_NE(dynamic_cast<Engine::Module::Parameters*>(collector.get()), nullptr);
}

TEST(InstrumentMessages, ModuleInfoDescribesTheInnerModules)
{
    TestSupport::LoopbackDispatcher loopback;
    EventDispatcher& dispatcher = loopback.dispatcher;
    const auto instrument
        = std::dynamic_pointer_cast<Instrument>(ModuleFactory::getInstance().create("instrument", &dispatcher));
    ASSERT_NE(instrument, nullptr);
    const auto collector = ModuleFactory::getInstance().create("instrument_audio_out", &dispatcher);
    instrument->getGraph().addModule(collector);
    Engine::JSONExporter::installGraphDescriber();

    const auto roundTrip = [&](const json& data) -> std::optional<json> {
        return loopback.deliver("get_module_info", data) ? loopback.nextReply() : std::nullopt;
    };

    EXPECT_FALSE(roundTrip({{"module_name", "instrument_999"}}).has_value());
    EXPECT_FALSE(roundTrip(json::array({1})).has_value());
    const auto reply = roundTrip({{"module_name", instrument->getName()}});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["type"], "module_info");
    EXPECT_EQ((*reply)["module_name"], instrument->getName());
    EXPECT_FALSE(reply->contains("data"));
    ASSERT_TRUE((*reply)["parameters"].is_string());
    const json inner = json::parse((*reply)["parameters"].get<std::string>());
    ASSERT_EQ(inner["modules"].size(), 1u);
    EXPECT_EQ(inner["modules"][0]["name"], collector->getName());
    EXPECT_EQ(inner["modules"][0]["type"], "instrument_audio_out");
}

} // namespace
