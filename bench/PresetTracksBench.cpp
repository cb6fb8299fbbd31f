// The engine's graph pass with eight tracks of the shipped presets (one
// preset per track, cycling through them in name order), each instrument
// holding 16 notes. The goal is at least 40 times real time on one core; the
// real-time factor is seconds of sound rendered per second of CPU.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
constexpr int kTracks = 8;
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

std::vector<std::filesystem::path> presetFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(QV_SOURCE_DIR) / "presets")) {
        if (entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// An initialised engine whose mixer is fed by the eight preset tracks.
class PresetTracks {
public:
    PresetTracks()
    {
        Engine::Core::AudioOutputBackendFactory::setCreator([] {
            return std::make_shared<DiscardingBackend>();
        });
        engine.init();
        auto& graph = engine.getGraph();
        auto mixer = std::dynamic_pointer_cast<Engine::Module::MixModule>(graph.findModuleByType("mix"));
        Engine::Config::InstrumentBuilder builder(&ModuleFactory::getInstance(), nullptr);
        const auto presets = presetFiles();
        for (int track = 0; track < kTracks && !presets.empty(); ++track) {
            const auto& preset = presets[static_cast<size_t>(track) % presets.size()];
            auto instrument = builder.buildInstrument(Engine::Config::loadInstrumentConfig(preset));
            graph.addModule(instrument);
            graph.connect(instrument->getOutputs().at(0), mixer->getNextFreeInput());
            for (int voice = 0; voice < kVoices; ++voice) {
                instrument->getInputs().at(0)->push(
                    std::make_shared<Engine::Signal::EventSignal>(Engine::Signal::EventType::NoteOn,
                                                                  static_cast<uint8_t>(40 + voice + track), 100));
            }
        }
    }
    ~PresetTracks() { Engine::Core::AudioOutputBackendFactory::setCreator({}); }

    Engine::AudioEngine engine;
};

void BM_PresetTracksPass(benchmark::State& state)
{
    PresetTracks tracks;
    auto& graph = tracks.engine.getGraph();
    graph.process(); // takes the note-ons
    for (auto _ : state) {
        graph.process();
    }
    state.counters["realtime_factor"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds, benchmark::Counter::kIsRate);
    state.counters["voices"] = kTracks * kVoices;
}
BENCHMARK(BM_PresetTracksPass)->Unit(benchmark::kMicrosecond);

} // namespace
