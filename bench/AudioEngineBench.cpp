// The engine's graph pass with 1, 4 and 8 tracks, each a 16-voice instrument
// playing continuously (sawtooth -> low-pass -> ADSR), and the CPU that a
// paused engine's control loop uses. The real-time factor is seconds of sound
// rendered per second of CPU.

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/AudioEngine.hpp"
#include "engine/config/InstrumentBuilder.hpp"
#include "engine/config/InstrumentConfig.hpp"
#include "engine/core/AudioOutputBackendFactory.hpp"
#include "engine/core/IAudioOutputBackend.hpp"
#include "engine/module/MixModule.hpp"
#include "engine/module/ModuleFactory.hpp"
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

// An initialised engine whose mixer is fed by `tracks` instruments, each
// holding 16 notes.
class PlayingEngine {
public:
    explicit PlayingEngine(int tracks)
    {
        Engine::Core::AudioOutputBackendFactory::setCreator([] {
            return std::make_shared<DiscardingBackend>();
        });
        engine.init();
        auto& graph = engine.getGraph();
        auto mixer = std::dynamic_pointer_cast<Engine::Module::MixModule>(graph.findModuleByType("mix"));
        Engine::Config::InstrumentBuilder builder(&ModuleFactory::getInstance(), nullptr);
        for (int track = 0; track < tracks; ++track) {
            auto instrument = builder.buildInstrument(sawLead());
            graph.addModule(instrument);
            graph.connect(instrument->getOutputs().at(0), mixer->getNextFreeInput());
            for (int voice = 0; voice < kVoices; ++voice) {
                instrument->getInputs().at(0)->push(
                    std::make_shared<Engine::Signal::EventSignal>(Engine::Signal::EventType::NoteOn,
                                                                  static_cast<uint8_t>(40 + voice + track), 100));
            }
        }
    }
    ~PlayingEngine() { Engine::Core::AudioOutputBackendFactory::setCreator({}); }

    Engine::AudioEngine engine;
};

void BM_EngineGraphPass(benchmark::State& state)
{
    PlayingEngine playing(static_cast<int>(state.range(0)));
    auto& graph = playing.engine.getGraph();
    graph.process(); // takes the note-ons
    for (auto _ : state) {
        graph.process();
    }
    state.counters["realtime_factor"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds, benchmark::Counter::kIsRate);
    state.counters["voices"] = static_cast<double>(state.range(0) * kVoices);
}
BENCHMARK(BM_EngineGraphPass)->ArgName("tracks")->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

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
