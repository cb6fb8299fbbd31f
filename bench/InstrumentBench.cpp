// Rendering cost of instruments whose voices run a sawtooth oscillator into a
// filter, an ADSR and the collector, held on (no note-offs) so every voice
// renders every pass.

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/module/Instrument.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/module/WaveformType.hpp"
#include "engine/signal/EventSignal.hpp"

namespace {

using Engine::Module::IModule;
using Engine::Module::Instrument;

constexpr int kFrames = 512;
// About 0.01161 s of sound per 512-frame block at 44100 Hz.
constexpr double kBlockSeconds = kFrames / 44100.0;

// Creates a module by its registered type name.
std::shared_ptr<IModule> create(const char* type)
{
    return ModuleFactory::getInstance().create(type, nullptr);
}

void link(const std::shared_ptr<IModule>& from, const std::shared_ptr<IModule>& to)
{
    // Assumes both modules have ports named "out" and "in"; a missing port would come back from
    // the lookup and be dereferenced here.
    from->getOutputPort("out")->connect(to->getInputPort("in"));
}

// saw -> filter -> adsr -> collector, added in the order an instrument file
// lists them so that a voice runs the oscillator first.
std::shared_ptr<Instrument> sawInstrument()
{
    auto instrument = std::dynamic_pointer_cast<Instrument>(create("instrument"));
    const auto oscillator = create("oscillator");
    const auto filter = create("filter");
    const auto adsr = create("adsr");
    const auto collector = create("instrument_audio_out");
    auto waveform = std::dynamic_pointer_cast<Engine::Module::Param<Engine::Module::WaveformType>>(
        dynamic_cast<Engine::Module::Parameters&>(*oscillator).getParam("waveform"));
    // Fails the run early if the factory's "instrument" is not an Instrument, or if the
    // oscillator's waveform parameter has a different type.
    if (!instrument || !waveform) {
        throw std::runtime_error("the instrument's modules are not as expected");
    }
    waveform->value = Engine::Module::WaveformType::Sawtooth;
    link(oscillator, filter);
    link(filter, adsr);
    link(adsr, collector);
    for (const auto& module : {collector, adsr, filter, oscillator}) {
        instrument->getGraph().addModule(module);
    }
    return instrument;
}

void holdNotes(Instrument& instrument, int voices, AudioContext& context)
{
    for (int i = 0; i < voices; ++i) {
        // Pitches 48, 49, ... are distinct so each note should take its own voice; velocity is
        // 100.
        instrument.getInputs()[0]->push(
            std::make_shared<Engine::Signal::EventSignal>(0, static_cast<uint8_t>(48 + i), 100));
    }
    // One untimed pass lets the instrument take the queued notes, so voices are allocated before
    // the check.
    instrument.process(context);
    // A count below the request means the pool could not give every note a voice. Timing would
    // then measure fewer voices than reported.
    if (instrument.getVoicePool().getActiveVoices().size() != static_cast<size_t>(voices)) {
        throw std::runtime_error("not every note found a voice");
    }
}

void reportRates(benchmark::State& state, double voiceSamplesPerPass)
{
    // The per-pass count is multiplied by iterations and divided by time, then inverted, giving
    // seconds per voice sample. For example, 16 voices × 512 frames = 8192 voice samples per pass.
    state.counters["voice_samples"]
        = benchmark::Counter(voiceSamplesPerPass,
                             benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Sound seconds rendered per CPU second; for example, a 116 µs pass renders 0.01161 s, about
    // 100 times real time.
    state.counters["realtime_x"] = benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// One instrument; the argument is the number of voices sounding.
void BM_InstrumentPass(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    const auto instrument = sawInstrument();
    AudioContext context;
    // Also runs the untimed first pass, so the loop sees voices already sounding.
    holdNotes(*instrument, voices, context);
    for (auto _ : state) {
        instrument->process(context);
        // Keeps the pass's output from being optimised away.
        benchmark::DoNotOptimize(instrument->getOutputs()[0]->getLastSignal());
    }
    reportRates(state, static_cast<double>(voices) * kFrames);
}
BENCHMARK(BM_InstrumentPass)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

// Eight instruments of sixteen voices each, one pass of all of them.
void BM_EightInstrumentsPass(benchmark::State& state)
{
    constexpr int kInstruments = 8;
    constexpr int kVoices = 16;
    std::vector<std::shared_ptr<Instrument>> instruments;
    // One context is shared by all eight instruments, and they are processed one after another.
    AudioContext context;
    for (int i = 0; i < kInstruments; ++i) {
        instruments.push_back(sawInstrument());
        holdNotes(*instruments.back(), kVoices, context);
    }
    for (auto _ : state) {
        for (const auto& instrument : instruments) {
            instrument->process(context);
        }
        // Only the last instrument's output is kept; the earlier ones are processed through the
        // same virtual call.
        benchmark::DoNotOptimize(instruments.back()->getOutputs()[0]->getLastSignal());
    }
    reportRates(state, static_cast<double>(kInstruments) * kVoices * kFrames);
}
BENCHMARK(BM_EightInstrumentsPass)->Unit(benchmark::kMicrosecond);

} // namespace
