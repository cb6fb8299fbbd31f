// The engine's graph pass with 1, 4 and 8 tracks, each a 16-voice instrument
// playing continuously (sawtooth -> low-pass -> ADSR); with eight tracks of
// the shipped presets (one per track, cycling through them in name order) at
// 16 voices each, whose goal is at least 40 times real time on one core; the
// same eight tracks with their notes struck again and again; and the CPU that
// a paused engine's control loop uses. The real-time factor is
// seconds of sound rendered per second of CPU.

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "engine/AudioEngine.hpp"
#include "engine/config/InstrumentBuilder.hpp"
#include "engine/config/InstrumentConfig.hpp"
#include "engine/core/AudioOutputBackendFactory.hpp"
#include "engine/core/IAudioOutputBackend.hpp"
#include "engine/module/MixModule.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/port/InputPort.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"

namespace {

constexpr double kBlockSeconds = 512.0 / 44100.0;
constexpr int kVoices = 16;

class DiscardingBackend : public Engine::Core::IAudioOutputBackend {
public:
    bool open() override { return true; }
    void close() override {}
    size_t write(const double* samples, size_t count) override
    {
        benchmark::DoNotOptimize(samples[count - 1]);
        return count;
    }
};

Engine::Config::InstrumentConfig sawLead()
{
    using Engine::Config::ConnectionConfig;
    using Engine::Config::ModuleConfig;
    return {"saw",
            {ModuleConfig{"instrument_audio_out", "instrument_audio_out", {}},
             ModuleConfig{"adsr", "amp", {{"attack", 0.01}, {"sustain", 0.8}}},
             ModuleConfig{"filter", "lowpass", {{"cutoff", 2000.0}}},
             ModuleConfig{"oscillator", "saw", {{"waveform", std::string("sawtooth")}}}},
            {ConnectionConfig{"saw", "out", "lowpass", "in"}, ConnectionConfig{"lowpass", "out", "amp", "in"},
             ConnectionConfig{"amp", "out", "instrument_audio_out", "in"}}};
}

// The shipped presets, in name order.
std::vector<Engine::Config::InstrumentConfig> presets()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(QV_SOURCE_DIR) / "presets")) {
        if (entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<Engine::Config::InstrumentConfig> configs;
    for (const auto& file : files) {
        configs.push_back(Engine::Config::loadInstrumentConfig(file));
    }
    return configs;
}

// An initialised engine whose mixer is fed by `tracks` instruments, each
// holding 16 notes unless `holdNotes` is false; track k plays
// instruments[k % their count].
class PlayingEngine {
public:
    PlayingEngine(int tracks, const std::vector<Engine::Config::InstrumentConfig>& instruments, bool holdNotes = true)
    {
        Engine::Core::AudioOutputBackendFactory::setCreator([] {
            return std::make_shared<DiscardingBackend>();
        });
        engine.init();
        auto& graph = engine.getGraph();
        auto mixer = std::dynamic_pointer_cast<Engine::Module::MixModule>(graph.findModuleByType("mix"));
        Engine::Config::InstrumentBuilder builder(&ModuleFactory::getInstance(), nullptr);
        for (int track = 0; track < tracks && !instruments.empty(); ++track) {
            auto instrument = builder.buildInstrument(instruments[static_cast<size_t>(track) % instruments.size()]);
            graph.addModule(instrument);
            graph.connect(instrument->getOutputs().at(0), mixer->getNextFreeInput());
            trackInputs.push_back(instrument->getInputs().at(0));
            for (int voice = 0; voice < kVoices && holdNotes; ++voice) {
                instrument->getInputs().at(0)->push(
                    std::make_shared<Engine::Signal::EventSignal>(Engine::Signal::EventType::NoteOn,
                                                                  static_cast<uint8_t>(40 + voice + track), 100));
            }
        }
    }
    ~PlayingEngine() { Engine::Core::AudioOutputBackendFactory::setCreator({}); }

    Engine::AudioEngine engine;
    std::vector<std::shared_ptr<Engine::Port::InputPort>> trackInputs; // each instrument's event input
};

void runPasses(benchmark::State& state, int tracks, const std::vector<Engine::Config::InstrumentConfig>& instruments)
{
    PlayingEngine playing(tracks, instruments);
    auto& graph = playing.engine.getGraph();
    graph.process(); // takes the note-ons
    for (auto _ : state) {
        graph.process();
    }
    state.counters["realtime_factor"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds, benchmark::Counter::kIsRate);
    state.counters["voices"] = static_cast<double>(tracks * kVoices);
}

void BM_EngineGraphPass(benchmark::State& state)
{
    runPasses(state, static_cast<int>(state.range(0)), {sawLead()});
}
BENCHMARK(BM_EngineGraphPass)->ArgName("tracks")->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_PresetTracksPass(benchmark::State& state)
{
    runPasses(state, 8, presets());
}
BENCHMARK(BM_PresetTracksPass)->Unit(benchmark::kMicrosecond);

// The eight preset tracks with notes struck as a sequencer strikes them: on
// every track 12 notes a second, each held for half of its twelfth of a second,
// cycling through 16 pitches, so that voices start, release and die away all
// the time. Held notes rest on their envelopes' sustain; these do not.
void BM_PresetRestruckPass(benchmark::State& state)
{
    constexpr double kStrikesPerSecond = 12.0;
    constexpr int kPitches = 16;
    PlayingEngine playing(8, presets(), false);
    auto& graph = playing.engine.getGraph();
    // Made once, so that the loop measures the engine rather than the events.
    std::vector<std::vector<std::shared_ptr<Engine::Signal::ISignal>>> noteOns(playing.trackInputs.size());
    std::vector<std::vector<std::shared_ptr<Engine::Signal::ISignal>>> noteOffs(playing.trackInputs.size());
    for (size_t track = 0; track < playing.trackInputs.size(); ++track) {
        for (int pitch = 0; pitch < kPitches; ++pitch) {
            const auto note = static_cast<uint8_t>(40 + pitch + static_cast<int>(track));
            noteOns[track].push_back(
                std::make_shared<Engine::Signal::EventSignal>(Engine::Signal::EventType::NoteOn, note, 100));
            noteOffs[track].push_back(
                std::make_shared<Engine::Signal::EventSignal>(Engine::Signal::EventType::NoteOff, note, 0));
        }
    }
    long block = 0;
    long struck = 0;
    long released = 0;
    const auto send = [&](const auto& events, long strike) {
        for (size_t track = 0; track < playing.trackInputs.size(); ++track) {
            playing.trackInputs[track]->push(events[track][static_cast<size_t>(strike % kPitches)]);
        }
    };
    for (auto _ : state) {
        const double now = static_cast<double>(block++) * kBlockSeconds * kStrikesPerSecond;
        for (; static_cast<double>(struck) <= now; ++struck) {
            send(noteOns, struck);
        }
        for (; static_cast<double>(released) + 0.5 <= now; ++released) {
            send(noteOffs, released);
        }
        graph.process();
    }
    state.counters["realtime_factor"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PresetRestruckPass)->Unit(benchmark::kMicrosecond);

double threadCpuSeconds(std::thread& thread)
{
    clockid_t clock;
    pthread_getcpuclockid(thread.native_handle(), &clock);
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// The share of one core that the control loop of a paused engine takes.
void BM_PausedEngineIdleCpu(benchmark::State& state)
{
    Engine::Core::AudioOutputBackendFactory::setCreator([] {
        return std::make_shared<DiscardingBackend>();
    });
    Engine::AudioEngine engine;
    engine.init();
    std::thread loop([&engine] {
        engine.start();
    });
    double busy = 0.0;
    double elapsed = 0.0;
    for (auto _ : state) {
        const double cpuBefore = threadCpuSeconds(loop);
        const auto wallBefore = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        busy += threadCpuSeconds(loop) - cpuBefore;
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    }
    engine.stop();
    loop.join();
    Engine::Core::AudioOutputBackendFactory::setCreator({});
    state.counters["cpu_percent"] = 100.0 * busy / elapsed;
}
BENCHMARK(BM_PausedEngineIdleCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
