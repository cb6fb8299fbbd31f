// The cost of converting one engine block of 512 frames from 44,100 Hz to a
// device's rate, and the converter's delay there (a counter, in the device's
// frames and in milliseconds).

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/core/RateConverter.hpp"

namespace {

constexpr unsigned int kEngineRate = 44100;
constexpr size_t kBlockFrames = 512;

void convertABlock(benchmark::State& state)
{
    const auto deviceRate = static_cast<unsigned int>(state.range(0));
    Engine::Core::RateConverter converter;
    converter.configure(kEngineRate, deviceRate, kBlockFrames);
    std::vector<double> block(kBlockFrames);
    for (size_t frame = 0; frame < kBlockFrames; ++frame) {
        block[frame] = 0.5 * std::sin(2.0 * std::numbers::pi * 261.6256 * static_cast<double>(frame) / kEngineRate);
    }
    for (int warm = 0; warm < 16; ++warm) {
        converter.convert(block.data(), block.size());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(converter.convert(block.data(), block.size()).data());
    }
    state.counters["delay_frames"] = converter.getDelayFrames();
    state.counters["delay_ms"] = 1000.0 * converter.getDelayFrames() / deviceRate;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlockFrames));
}

BENCHMARK(convertABlock)->Arg(44100)->Arg(48000)->Arg(88200)->Arg(96000);

} // namespace
