/*
 * Tests how VoicePool hands out its fixed set of Voice objects. allocateVoice takes the first free
 * voice in creation order and appends it to the active list. noteOff releases the earliest playing
 * voice of a note, and removeFreeVoices prunes freed voices from the active list. A full pool
 * returns nullptr instead of taking a voice already in use. A voice keeps the graph last passed to
 * setGraph and finds its collector's "out" port in it, and a copied pool refers to the same
 * voices, active list and mix strategy.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/AditiveMix.hpp"
#include "engine/core/voice/VoicePool.hpp"
#include "engine/module/BaseModule.hpp"
#include "engine/port/OutputPort.hpp"
#include "engine/signal/SignalType.hpp"

using Engine::AudioGraph;
using Engine::Core::Voice;
using Engine::Core::VoicePool;
using Engine::Core::VoiceState;

namespace {

// Module with no ports whose process and accept do nothing, so a graph holding it has exactly one
// module and nothing to compute. clone returns a heap copy that the caller owns.
class SilentModule : public Engine::Module::BaseModule {
public:
    IModule* clone() const override { return new SilentModule(*this); }
    void process(AudioContext&) override {}
    void accept(Engine::IVisitor&) override {}
};

// A stand-in for an instrument's collector: found by its name, read through its "out" port.
class CollectorModule : public SilentModule {
public:
    // Both names used in the tests below contain instrument_audio_out with different prefixes and
    // suffixes. The name and the single "out" port are all that set this module apart from
    // SilentModule.
    explicit CollectorModule(const std::string& moduleName)
    {
        name = moduleName;
        outputs.push_back(std::make_shared<Engine::Port::OutputPort>("out", Engine::Signal::SignalType::Audio));
    }
    IModule* clone() const override { return new CollectorModule(*this); }
};

// Collects the notes in the pool's active-list order, so the comparisons check ordering as well as
// membership.
std::vector<int> activeNotes(const VoicePool& pool)
{
    std::vector<int> notes;
    for (const auto& voice : pool.getActiveVoices()) {
        notes.push_back(voice->getNote());
    }
    return notes;
}

// A fresh voice uses -1 as its no-note value and 0 as its velocity.
TEST(Voice, StartsFreeWithoutANote)
{
    Voice voice{AudioGraph()};
    EXPECT_TRUE(voice.isFree());
    EXPECT_EQ(voice.getNote(), -1);
    EXPECT_EQ(voice.getVelocity(), 0.0f);
}

// noteOff(61) leaves a voice playing 60 untouched; only the matching note moves it to releasing.
TEST(Voice, NoteOffReleasesOnlyItsOwnNote)
{
    Voice voice{AudioGraph()};
    voice.noteOn(60, 0.5f);
    EXPECT_TRUE(voice.isPlaying());
    voice.noteOff(61);
    EXPECT_TRUE(voice.isPlaying());
    voice.noteOff(60);
    EXPECT_TRUE(voice.isReleasing());
}

// Constructing with 16 builds all 16 voices up front, all free and none active. The dynamic cast
// confirms that the default mix strategy is an AditiveMix.
TEST(VoicePool, MakesItsVoicesOnceAndMixesAdditively)
{
    VoicePool pool(16);
    EXPECT_EQ(pool.getMaxVoices(), 16u);
    ASSERT_EQ(pool.getVoices().size(), 16u);
    EXPECT_TRUE(pool.getActiveVoices().empty());
    EXPECT_NE(std::dynamic_pointer_cast<Engine::Core::AditiveMix>(pool.getMixStrategy()), nullptr);
    for (const auto& voice : pool.getVoices()) {
        EXPECT_TRUE(voice->isFree());
    }
}

TEST(VoicePool, AllocatesTheFirstFreeVoiceInCreationOrder)
{
    VoicePool pool(4);
    // With every voice free, the three notes take voices 0, 1 and 2 in that order.
    const auto first = pool.allocateVoice(60, 1.0f);
    const auto second = pool.allocateVoice(62, 1.0f);
    const auto third = pool.allocateVoice(64, 1.0f);
    EXPECT_EQ(first, pool.getVoices()[0]);
    EXPECT_EQ(second, pool.getVoices()[1]);

    // Free the first voice: the next note reuses it but goes to the end of
    // the active list, which keeps allocation order.
    first->setState(VoiceState::Free);
    // Voice 0 is now Free, so this call drops it from the active list and leaves notes 62 and 64
    // there.
    pool.removeFreeVoices();
    EXPECT_EQ(activeNotes(pool), (std::vector<int>{62, 64}));
    // Voice 0 is again the first free voice in creation order, so it is reused and takes the new
    // velocity of 0.25.
    const auto reused = pool.allocateVoice(67, 0.25f);
    EXPECT_EQ(reused, pool.getVoices()[0]);
    EXPECT_EQ(reused->getVelocity(), 0.25f);
    EXPECT_EQ(activeNotes(pool), (std::vector<int>{62, 64, 67}));
}

TEST(VoicePool, VoiceTakesTheModulesOfTheGivenGraph)
{
    VoicePool pool(2);
    AudioGraph graph;
    const auto module = std::make_shared<SilentModule>();
    graph.addModule(module);
    graph.getContext().frequency = 123.0;

    // setGraph brings over the graph's modules, execution order and context (frequency 123). The
    // module pointer is the same object as in the source graph, so modules are shared, not cloned.
    const auto voice = pool.allocateVoice(60, 1.0f);
    ASSERT_NE(voice, nullptr);
    voice->setGraph(graph);
    ASSERT_EQ(voice->getGraph().getModules().size(), 1u);
    EXPECT_EQ(voice->getGraph().getModules()[0], module);
    EXPECT_EQ(voice->getGraph().getExecutionOrder().size(), 1u);
    EXPECT_EQ(voice->getGraph().getContext().frequency, 123.0);

    // Taken again, the voice keeps the graph it was given.
    voice->setState(VoiceState::Free);
    // Reallocating the voice does not reset its graph: the same module pointer is still in place.
    ASSERT_EQ(pool.allocateVoice(62, 1.0f), voice);
    ASSERT_EQ(voice->getGraph().getModules().size(), 1u);
    EXPECT_EQ(voice->getGraph().getModules()[0], module);
}

TEST(VoicePool, AVoiceReadsTheCollectorOfTheGraphItWasLastGiven)
{
    VoicePool pool(1);
    AudioGraph first;
    const auto firstCollector = std::make_shared<CollectorModule>("lead_instrument_audio_out_3");
    first.addModule(firstCollector);
    const auto voice = pool.allocateVoice(60, 1.0f);
    ASSERT_NE(voice, nullptr);
    voice->setGraph(first);
    // getCollectorOutput follows the graph most recently given: first this collector's port, then
    // the second's, then nullptr.
    EXPECT_EQ(voice->getCollectorOutput(), firstCollector->getOutputPort("out"));

    voice->setState(VoiceState::Free);
    AudioGraph second;
    const auto secondCollector = std::make_shared<CollectorModule>("pad_instrument_audio_out_8");
    second.addModule(secondCollector);
    ASSERT_EQ(pool.allocateVoice(62, 1.0f), voice);
    voice->setGraph(second);
    EXPECT_EQ(voice->getCollectorOutput(), secondCollector->getOutputPort("out"));

    voice->setState(VoiceState::Free);
    ASSERT_EQ(pool.allocateVoice(64, 1.0f), voice);
    // An empty graph has no module to match, so the lookup yields nullptr.
    voice->setGraph(AudioGraph());
    EXPECT_EQ(voice->getCollectorOutput(), nullptr);
}

TEST(VoicePool, SeventeenthNoteGetsNoVoiceAndStealsNone)
{
    VoicePool pool(16);
    // Notes 40 to 55 fill all 16 voices.
    for (int note = 40; note < 56; ++note) {
        ASSERT_NE(pool.allocateVoice(note, 1.0f), nullptr);
    }
    pool.noteOff(40); // releasing voices are still in use
    // The releasing voice of note 40 still counts as in use, so note 90 gets nullptr, the active
    // count stays 16, and no voice is overwritten with 90.
    EXPECT_EQ(pool.allocateVoice(90, 1.0f), nullptr);
    EXPECT_EQ(pool.getActiveVoices().size(), 16u);
    for (const auto& voice : pool.getVoices()) {
        EXPECT_NE(voice->getNote(), 90);
    }
}

TEST(VoicePool, NoteOffReleasesTheEarliestVoiceOfThatNote)
{
    VoicePool pool(4);
    const auto first = pool.allocateVoice(60, 1.0f);
    const auto second = pool.allocateVoice(60, 1.0f);

    // Two voices play 60. Each noteOff(60) releases one of them, the earlier-allocated one first.
    pool.noteOff(60);
    EXPECT_TRUE(first->isReleasing());
    EXPECT_TRUE(second->isPlaying());

    pool.noteOff(60);
    EXPECT_TRUE(second->isReleasing());
}

TEST(VoicePool, NoteOffForANoteNobodyPlaysChangesNothing)
{
    VoicePool pool(4);
    const auto voice = pool.allocateVoice(60, 1.0f);
    pool.noteOff(61);
    EXPECT_TRUE(voice->isPlaying());
    // findPlayingVoice returns nullptr for a note no voice holds, and the voice itself for a note
    // being played.
    EXPECT_EQ(pool.findPlayingVoice(61), nullptr);
    EXPECT_EQ(pool.findPlayingVoice(60), voice);
}

TEST(VoicePool, CopiesShareTheVoices)
{
    VoicePool pool(2);
    pool.allocateVoice(60, 1.0f);
    // The copy compares equal as vectors of pointers, so it refers to the same voice objects and
    // the same mix strategy object, not new ones.
    VoicePool copy = pool;
    EXPECT_EQ(copy.getVoices(), pool.getVoices());
    EXPECT_EQ(copy.getActiveVoices(), pool.getActiveVoices());
    EXPECT_EQ(copy.getMixStrategy(), pool.getMixStrategy());
}

} // namespace
