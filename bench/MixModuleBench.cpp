// One pass of a mixer of eight inputs, each holding one block.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/module/MixModule.hpp"
#include "engine/signal/AudioSignal.hpp"

namespace {

constexpr int kFrames = 512;
constexpr double kBlockSeconds = kFrames / 44100.0;

void BM_MixEightInputs(benchmark::State& state)
{
    // Eight inputs, matching the eight pushes per iteration and the 8 × kFrames count below.
    Engine::Module::MixModule mixer("mix_1", 8);
    std::vector<double> samples(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        // Ramp that repeats every 64 samples: i%64 = 0 gives -1.0, and 63 gives 0.96875.
        samples[static_cast<size_t>(i)] = (i % 64) / 32.0 - 1.0;
    }
    const auto block = std::make_shared<Engine::Signal::AudioSignal>(samples, samples.size());
    AudioContext context;
    for (auto _ : state) {
        for (const auto& input : mixer.getInputs()) {
            // The same block is pushed to every input on each iteration, so every pass has eight
            // blocks to sum.
            input->push(block);
        }
        mixer.process(context);
        benchmark::DoNotOptimize(mixer.getOutputs()[0]->getLastSignal());
    }
    // Inverted rate of 8 × 512 = 4096 input samples per pass, giving seconds per input sample.
    state.counters["input_samples"]
        = benchmark::Counter(8.0 * kFrames,
                             benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MixEightInputs)->Unit(benchmark::kMicrosecond);

} // namespace
