// Nothing is allocated on the engine thread while it plays: a held instrument
// renders into blocks kept from earlier passes, and the whole engine graph
// (sequencer -> instrument -> mixer -> output, with its transport reports)
// allocates nothing in steady play nor at a note-on or a note-off. This binary
// replaces the global operator new to count the allocations the counting
// thread makes while it counts; other threads (the channels' readers) are not
// counted.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../AudioEngineTestKit.hpp"
#include "engine/AudioContext.hpp"
#include "engine/AudioEngine.hpp"
#include "engine/config/InstrumentBuilder.hpp"
#include "engine/config/InstrumentConfig.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/module/PolyrhythmicSequencerModule.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"

namespace {

// Each thread has its own flag, so only a thread that sets its own copy adds to the shared
// counter.
thread_local bool counting = false;
std::atomic<long> allocations{0};

// Counts before allocating, so a failed request is counted too. malloc(0) may return null, so a
// zero size asks for one byte, keeping new's rule of a distinct non-null pointer. A null from
// malloc becomes bad_alloc.
void* allocate(std::size_t size)
{
    if (counting) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (counting) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants the size to be a multiple of the alignment, so it is rounded up. For
    // example, 100 bytes at 64 give (100 + 63) / 64 · 64 = 128, and a size of zero asks for one
    // alignment unit.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* memory = std::aligned_alloc(align, rounded == 0 ? align : rounded)) {
        return memory;
    }
    throw std::bad_alloc();
}

} // namespace

// Every form of global new goes through the counting allocators; the nothrow forms turn bad_alloc
// into nullptr.
void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
// Memory from malloc and from aligned_alloc is released with free alike, so every delete form,
// sized or aligned, just frees.
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}

namespace {

// One voice as a config: a sawtooth oscillator feeds the filter, then the adsr module, then the
// instrument's audio out.
nlohmann::json sawVoice()
{
    return {{"name", "saw"},
            {"modules",
             {{{"type", "instrument_audio_out"}, {"name", "saw_instrument_audio_out"}},
              {{"type", "adsr"}, {"name", "saw_amp"}},
              {{"type", "filter"}, {"name", "saw_filter"}},
              {{"type", "oscillator"}, {"name", "saw_osc"}, {"params", {{"waveform", "sawtooth"}}}}}},
            {"connections",
             {{{"from", "saw_osc:out"}, {"to", "saw_filter:in"}},
              {{"from", "saw_filter:out"}, {"to", "saw_amp:in"}},
              {{"from", "saw_amp:out"}, {"to", "saw_instrument_audio_out:in"}}}}};
}

// One held case: the test's name, a preset file name, and how many notes to hold.
struct HeldCase {
    std::string name;
    std::string preset; // empty: the saw voice
    int voices;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const HeldCase& held, std::ostream* out)
{
    *out << held.name;
}

std::shared_ptr<Engine::Module::Instrument> build(const Engine::Config::InstrumentConfig& config)
{
    // The builder's stderr output is captured and thrown away to keep the test log quiet.
    Engine::Config::InstrumentBuilder builder(&ModuleFactory::getInstance(), nullptr);
    ::testing::internal::CaptureStderr();
    const auto instrument = std::dynamic_pointer_cast<Engine::Module::Instrument>(builder.buildInstrument(config));
    ::testing::internal::GetCapturedStderr();
    return instrument;
}

void noteOn(Engine::Module::Instrument& instrument, int note)
{
    // A NoteOn with velocity 100 pushed into the instrument's first input; note numbers from 40 up
    // fit the uint8_t.
    instrument.getInputs()[0]->push(std::make_shared<Engine::Signal::EventSignal>(Engine::Signal::EventType::NoteOn,
                                                                                  static_cast<uint8_t>(note), 100));
}

// The counting thread makes two allocations: the vector object from make_unique and its 512-double
// buffer. The other thread allocates inside the counting window but with its own flag off, so it
// must not add to the count.
TEST(AllocationCounter, CountsTheCountingThreadsAllocationsOnly)
{
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    std::thread other([&] {
        // go and done make the other thread allocate only while the main thread is counting.
        while (!go) {
            std::this_thread::yield();
        }
        const std::vector<double> elsewhere(512);
        done = true;
    });
    allocations = 0;
    counting = true;
    const auto counted = std::make_unique<std::vector<double>>(512);
    go = true;
    while (!done) {
        std::this_thread::yield();
    }
    counting = false;
    other.join();
    EXPECT_EQ(allocations.load(), 2);
}

class InstrumentAllocationTest : public ::testing::TestWithParam<HeldCase> {};

TEST_P(InstrumentAllocationTest, AHeldInstrumentAllocatesNothingPerPass)
{
    const HeldCase& held = GetParam();
    // A preset from the source tree's presets folder, or the saw voice when the preset name is
    // empty.
    const auto instrument
        = build(held.preset.empty() ? sawVoice().get<Engine::Config::InstrumentConfig>()
                                    : Engine::Config::loadInstrumentConfig(std::filesystem::path(QV_SOURCE_DIR)
                                                                           / "presets" / (held.preset + ".json")));
    ASSERT_NE(instrument, nullptr);
    // Notes 40, 41, … with no note-offs, so every voice stays held.
    for (int i = 0; i < held.voices; ++i) {
        noteOn(*instrument, 40 + i);
    }
    AudioContext context;
    // The first passes make the blocks that the later ones reuse.
    for (int pass = 0; pass < 3; ++pass) {
        instrument->process(context);
    }
    // Each note must hold its own voice before counting starts and still after it, so every
    // counted pass is held play.
    ASSERT_EQ(instrument->getVoicePool().getActiveVoices().size(), static_cast<size_t>(held.voices));

    // Only the 100 process passes are counted; allocations before or after, or in other threads,
    // are not.
    allocations = 0;
    counting = true;
    for (int pass = 0; pass < 100; ++pass) {
        instrument->process(context);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(instrument->getVoicePool().getActiveVoices().size(), static_cast<size_t>(held.voices));
}

// Each case's name becomes the test's name suffix.
INSTANTIATE_TEST_SUITE_P(Held, InstrumentAllocationTest,
                         ::testing::Values(HeldCase{"saw_one_voice", "", 1}, HeldCase{"saw_sixteen_voices", "", 16},
                                           HeldCase{"bass", "bass", 16}, HeldCase{"hat", "hat", 16},
                                           HeldCase{"lead", "lead", 16}, HeldCase{"pad", "pad", 16},
                                           HeldCase{"pluck", "pluck", 16}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) {
                             return info.param.name;
                         });

// The engine's whole graph while it plays a shipped preset from its
// sequencer, over blocks that start notes, release them, and only go on.
class EngineAllocationTest : public ::testing::Test {
protected:
    // A backend that opens, closes and accepts every frame it is given, without a device.
    class SilentBackend : public Engine::Core::IAudioOutputBackend {
    public:
        bool open() override { return true; }
        void close() override {}
        size_t write(const double*, size_t count) override { return count; }
    };

    // The number of blocks of one kind and the allocations made during them.
    struct BlockCounts {
        long blocks = 0;
        long allocations = 0;
    };

    TestSupport::EngineSegments segments;
    EngineTestKit::ScratchFolder folder;
    // Members are built in declaration order, so the scratch folder and backend override exist
    // before engine is constructed and are destroyed after it.
    EngineTestKit::BackendOverride backendOverride{std::make_shared<SilentBackend>()};
    Engine::AudioEngine engine;
    EngineTestKit::GuiSide gui;

    void SetUp() override
    {
        // Setup runs in order: init, handlers, then the pluck preset is copied into the scratch
        // folder. Tempo, instrument load, steps and play follow, and each message is turned until
        // its effect shows.
        ASSERT_TRUE(engine.init());
        engine.subscribeHandlers();
        std::filesystem::copy_file(std::filesystem::path(QV_SOURCE_DIR) / "presets" / "pluck.json",
                                   folder.path() / "presets" / "pluck.json");
        handle("set_bpm", {{"bpm", 120}}, [this] {
            return engine.getBpm() == 120;
        });
        ::testing::internal::CaptureStdout();
        handle("instr_path", {{"instr", "pluck"}, {"path", "presets/pluck.json"}, {"track", 0}}, [this] {
            return engine.getLoadedInstruments().size() == 1;
        });
        ::testing::internal::GetCapturedStdout();
        ASSERT_NE(sequencer(), nullptr);
        ASSERT_NE(instrument(), nullptr);
        // Eight notes a cycle (a quarter of a second at 120), each held for a
        // quarter of its step.
        std::vector<Engine::Module::PolyrhythmicSequencerStep> steps;
        for (int k = 0; k < 8; ++k) {
            steps.push_back({60 + k, 100, true, 4, 0.0});
        }
        sequencer()->setCircles({{{Engine::Module::PolyrhythmicSequencerDivision(8, steps, 0.0)}}});
        handle("PlayStateChanged", {{"isPlaying", true}}, [this] {
            return engine.getIsPlaying();
        });
    }

    // Sends a message and turns the engine until `done` holds.
    void handle(const std::string& type, const nlohmann::json& data, const std::function<bool()>& done)
    {
        // Returns once the message is queued, then runs engine turns until done holds or kPatience
        // runs out. The assert names the message type that timed out.
        gui.sendAndWaitUntilQueued(type, data);
        const auto deadline = std::chrono::steady_clock::now() + TestSupport::kPatience;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            engine.runTurn();
        }
        ASSERT_TRUE(done()) << type;
    }

    template <typename Module> Module* findModule()
    {
        // The first module of the given type in the engine's graph, or null if there is none.
        for (const auto& module : engine.getGraph().getModules()) {
            if (auto* typed = dynamic_cast<Module*>(module.get())) {
                return typed;
            }
        }
        return nullptr;
    }
    Engine::Module::PolyrhythmicSequencerModule* sequencer()
    {
        return findModule<Engine::Module::PolyrhythmicSequencerModule>();
    }
    Engine::Module::Instrument* instrument() { return findModule<Engine::Module::Instrument>(); }

    // Each voice's state and note, to tell which blocks started or released one.
    std::array<std::pair<Engine::Core::VoiceState, int>, Engine::Module::Instrument::kVoiceCount> voiceStates()
    {
        // Zero-initialised, so slots beyond the pool's voice count keep the default state and
        // note.
        std::array<std::pair<Engine::Core::VoiceState, int>, Engine::Module::Instrument::kVoiceCount> states{};
        const auto& voices = instrument()->getVoicePool().getVoices();
        for (size_t v = 0; v < voices.size() && v < states.size(); ++v) {
            states[v] = {voices[v]->getState(), voices[v]->getNote()};
        }
        return states;
    }
};

TEST_F(EngineAllocationTest, PlayingAllocatesNothingInSteadyNoteOnOrNoteOffBlocks)
{
    constexpr int kWarmUpTurns = 200; // more than two cycles: every voice has played
    constexpr int kCountedTurns = 400;
    for (int turn = 0; turn < kWarmUpTurns; ++turn) {
        engine.runTurn();
    }
    // Drains the warm-up's reports so the later check sees only those sent during the counted
    // turns.
    gui.received();

    BlockCounts steady;
    BlockCounts noteOn;
    BlockCounts noteOff;
    for (int turn = 0; turn < kCountedTurns; ++turn) {
        const auto before = voiceStates();
        // Only runTurn is inside the counting window; the voice states are read outside it.
        allocations = 0;
        counting = true;
        engine.runTurn();
        counting = false;
        const long made = allocations.load();
        const auto after = voiceStates();
        bool started = false;
        bool released = false;
        for (size_t v = 0; v < before.size(); ++v) {
            const bool playingNow = after[v].first == Engine::Core::VoiceState::Playing;
            // A start is a voice Playing now that either was not Playing before or plays a
            // different note, which covers a playing voice taken by a new note.
            started |= playingNow && (before[v].first != Engine::Core::VoiceState::Playing || before[v] != after[v]);
            released |= before[v].first == Engine::Core::VoiceState::Playing
                && after[v].first == Engine::Core::VoiceState::Releasing;
        }
        // A turn that both starts and releases counts as note-on.
        BlockCounts& kind = started ? noteOn : released ? noteOff : steady;
        ++kind.blocks;
        kind.allocations += made;
    }

    const auto fullReports = gui.received();
    // At least one full transport report, and more than 10 note-on, 10 note-off and 100 steady
    // blocks, show every kind was exercised before the zero counts.
    EXPECT_GT(std::count_if(fullReports.begin(), fullReports.end(), EngineTestKit::isFullTransport), 0);
    EXPECT_GT(noteOn.blocks, 10);
    EXPECT_GT(noteOff.blocks, 10);
    EXPECT_GT(steady.blocks, 100);
    // Per-block rates for the failure message only; a kind with no blocks reports 0.
    const auto perBlock = [](const BlockCounts& kind) {
        return kind.blocks == 0 ? 0.0 : static_cast<double>(kind.allocations) / static_cast<double>(kind.blocks);
    };
    EXPECT_EQ(steady.allocations + noteOn.allocations + noteOff.allocations, 0)
        << "allocations per block: steady " << perBlock(steady) << " over " << steady.blocks << ", note-on "
        << perBlock(noteOn) << " over " << noteOn.blocks << ", note-off " << perBlock(noteOff) << " over "
        << noteOff.blocks;
}

} // namespace
