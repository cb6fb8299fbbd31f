// Per-block cost of each sound and sequencing module, reported as time per
// sample ("per_sample"), and of the reference voice (sawtooth -> filter ->
// ADSR).

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/module/ADSRModule.hpp"
#include "engine/module/ArpegiatorModule.hpp"
#include "engine/module/EnvelopeModule.hpp"
#include "engine/module/EventEmitter.hpp"
#include "engine/module/FilterModule.hpp"
#include "engine/module/OscillatorModule.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/SamplerModule.hpp"
#include "engine/module/StepSequencerModule.hpp"
#include "engine/module/WaveformType.hpp"
#include "engine/module/sequencer/SequencerTrack.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/ControlSignal.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/util/WavData.hpp"

namespace {

using namespace Engine::Module;

// Treated as the frames each process call renders, which is the basis of every per_sample figure.
constexpr int kFrames = 512;

// T must be exactly the stored parameter's type; any other type makes the cast yield null before
// value is read.
template <typename T> T& param(Parameters& module, const std::string& name)
{
    return std::dynamic_pointer_cast<Param<T>>(module.getParam(name))->value;
}

void reportPerSample(benchmark::State& state)
{
    // Total samples (iterations × 512) as an inverted rate gives seconds per sample; for example,
    // 2 µs per block is about 3.9 ns per sample.
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::shared_ptr<Engine::Signal::AudioSignal> sawBlock()
{
    std::vector<double> samples(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        // Ramp with a period of 100: i%100 = 0 gives -1.0, 50 gives 0.0, and 99 gives 0.98.
        samples[i] = 2.0 * (i % 100) / 100.0 - 1.0;
    }
    return std::make_shared<Engine::Signal::AudioSignal>(samples, samples.size());
}

// Sawtooth oscillator -> filter -> ADSR, linked through their ports and
// processed in that order with the gate held, as a voice renders them.
void BM_ReferenceVoice(benchmark::State& state)
{
    auto filter = std::make_shared<FilterModule>("filter_1");
    auto osc = std::make_shared<OscillatorModule>("osc_1");
    auto adsr = std::make_shared<ADSRModule>("adsr_1");
    param<WaveformType>(*osc, "waveform") = WaveformType::Sawtooth;
    // Linked ports let each process call hand its block downstream, so the three calls below form
    // one voice.
    osc->getOutputPort("out")->connect(filter->getInputPort("in"));
    filter->getOutputPort("out")->connect(adsr->getInputPort("in"));
    AudioContext context;
    // A held gate keeps the ADSR sounding instead of releasing.
    context.gate = true;
    for (auto _ : state) {
        // Set on every pass to 220 Hz, before the oscillator reads the context.
        context.frequency = 220.0;
        osc->process(context);
        filter->process(context);
        adsr->process(context);
        benchmark::DoNotOptimize(adsr->getOutputPort("out")->getLastSignal());
    }
    reportPerSample(state);
}
BENCHMARK(BM_ReferenceVoice);

void BM_Oscillator(benchmark::State& state)
{
    OscillatorModule osc("osc_1");
    // The range argument is cast to WaveformType, so DenseRange(0, 4) times five enum values.
    param<WaveformType>(osc, "waveform") = static_cast<WaveformType>(state.range(0));
    AudioContext context;
    for (auto _ : state) {
        context.frequency = 440.0;
        osc.process(context);
    }
    reportPerSample(state);
}
BENCHMARK(BM_Oscillator)->ArgName("waveform")->DenseRange(0, 4);

// Arg 0: steady cutoff; 1: cutoff swept by a control value per frame.
void BM_Filter(benchmark::State& state)
{
    FilterModule filter("filter_1");
    const auto input = sawBlock();
    std::vector<double> sweep(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        // Control values rise from 0 to 511/512 across the block, so the cutoff changes on every
        // frame.
        sweep[i] = static_cast<double>(i) / kFrames;
    }
    const auto control = std::make_shared<Engine::Signal::ControlSignal>(sweep);
    AudioContext context;
    for (auto _ : state) {
        // Input is pushed on every iteration, since each process call takes what is queued.
        filter.getInputPort("in")->push(input);
        if (state.range(0) == 1) {
            filter.getInputPort("cutoffCV")->push(control);
        }
        filter.process(context);
    }
    reportPerSample(state);
}
BENCHMARK(BM_Filter)->ArgName("swept")->DenseRange(0, 1);

void BM_ADSR(benchmark::State& state)
{
    ADSRModule adsr("adsr_1");
    const auto input = sawBlock();
    AudioContext context;
    context.gate = true;
    for (auto _ : state) {
        adsr.getInputPort("in")->push(input);
        adsr.process(context);
    }
    reportPerSample(state);
}
BENCHMARK(BM_ADSR);

void BM_Envelope(benchmark::State& state)
{
    EnvelopeModule envelope("envelope_1");
    param<double>(envelope, "attack") = 1000.0; // stays in its attack
    AudioContext context;
    context.gate = true;
    for (auto _ : state) {
        envelope.process(context);
    }
    reportPerSample(state);
}
BENCHMARK(BM_Envelope);

// Sixteen voices playing a sample longer than the run.
void BM_SamplerSixteenVoices(benchmark::State& state)
{
    SamplerModule sampler("sampler_1");
    Engine::Util::WavData wav;
    // 1<<24 = 16,777,216 samples of 0.1, enough for 32767 blocks of 512 frames before the check
    // below fires.
    wav.samples.assign(1 << 24, 0.1);
    param<std::map<int, Engine::Util::WavData>>(sampler, "samples")[36] = wav;
    for (int i = 0; i < 16; ++i) {
        // Sixteen note-ons on the same key, pitch 36, where the sample is mapped.
        sampler.noteOn(36, 1.0);
    }
    AudioContext context;
    size_t played = 0;
    for (auto _ : state) {
        sampler.process(context);
        played += kFrames;
        // Fires once played reaches 16,776,704, the 32767th pass. Voices are then released and
        // restruck with timing paused, so they never run past the end of the sample.
        if (played + kFrames >= wav.samples.size()) {
            state.PauseTiming();
            sampler.getInputPort("Sampler Event Input")
                ->push(std::make_shared<Engine::Signal::EventSignal>(Engine::Signal::EventType::NoteOff, 36, 0));
            // This pass lets the sampler take the note-off before the fresh note-ons.
            sampler.process(context);
            for (int i = 0; i < 16; ++i) {
                sampler.noteOn(36, 1.0);
            }
            played = 0;
            state.ResumeTiming();
        }
    }
    reportPerSample(state);
}
BENCHMARK(BM_SamplerSixteenVoices);

void BM_StepSequencer(benchmark::State& state)
{
    std::cerr.setstate(std::ios::failbit); // its construction line
    StepSequencerModule sequencer("step_sequencer_1");
    // Clears the failbit again, so later error output is written.
    std::cerr.clear();
    // At 600 BPM steps come quickly, so many blocks contain step events.
    param<float>(sequencer, "BPM") = 600.0F;
    // Two tracks, on pitches 36 and 38, each with velocity 100 and all 16 steps on.
    param<std::vector<SequencerTrack>>(sequencer, "Tracks")
        = {{36, 100, std::vector<bool>(16, true)}, {38, 100, std::vector<bool>(16, true)}};
    AudioContext context;
    for (auto _ : state) {
        sequencer.process(context);
    }
    reportPerSample(state);
}
BENCHMARK(BM_StepSequencer);

void BM_Arpegiator(benchmark::State& state)
{
    ArpegiatorModule arpegiator("arpegiator_1");
    param<float>(arpegiator, "tint") = 0.0F; // a step at every block
    AudioContext context;
    for (auto _ : state) {
        arpegiator.process(context);
    }
    reportPerSample(state);
}
BENCHMARK(BM_Arpegiator);

void BM_EventEmitter(benchmark::State& state)
{
    EventEmitter emitter("event_emitter_1");
    param<int>(emitter, "Time") = 0; // an event at every block
    AudioContext context;
    for (auto _ : state) {
        emitter.process(context);
    }
    reportPerSample(state);
}
BENCHMARK(BM_EventEmitter);

} // namespace
