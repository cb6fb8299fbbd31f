#pragma once

// The noise waveform's source: a small generator (xorshift32) held by each
// oscillator, so that drawing takes no lock and every voice draws from a
// stream of its own. Values are uniform in [-1, 1), the state read as a
// signed 32-bit integer: its step is shifts and exclusive ors on 32-bit
// lanes, which every vector unit has. A copy of an oscillator takes a new
// stream split off its original's (split), so voices copied from one
// instrument module do not sound the same noise.

#include <cstddef>
#include <cstdint>

namespace Engine::Module {

class NoiseGenerator {
public:
    static constexpr std::uint64_t kDefaultSeed = 0x9E3779B97F4A7C15ULL;

    // The states of N generators side by side, one 32-bit lane each.
    template <std::size_t N> struct SideBySide {
        typedef std::uint32_t States __attribute__((vector_size(N * sizeof(std::uint32_t))));
        typedef std::int32_t Signed __attribute__((vector_size(N * sizeof(std::int32_t))));
    };

    explicit NoiseGenerator(std::uint64_t seed = kDefaultSeed) : state(mix(seed)) {}
    NoiseGenerator(const NoiseGenerator&) = default;
    NoiseGenerator(NoiseGenerator&&) = default;
    NoiseGenerator& operator=(NoiseGenerator&&) = default;
    // Assigning takes a new stream split off the generator assigned from, as
    // a copy made by clone() does: an oscillator's copy restarted in place
    // from its original (VoiceKernel::restart) then draws what a fresh copy
    // would. Copy construction keeps the stream.
    NoiseGenerator& operator=(const NoiseGenerator& original)
    {
        state = mix(step(original.state));
        return *this;
    }

    double next() { return static_cast<double>(static_cast<std::int32_t>(step(state))) * kUnit; }

    // The state of the stream, for drawing from several generators side by
    // side (drawSideBySide) and putting each one's state back.
    std::uint32_t getState() const { return state; }
    void setState(std::uint32_t bits) { state = bits; }

    // One draw of each of the streams whose states are the lanes of
    // `states` (SideBySide<N>::States): each lane's value is the one its
    // generator's next() would give. Always inlined, into kernels built for
    // vector units of their own.
    template <typename Values, typename States> [[gnu::always_inline]] static Values drawSideBySide(States& states)
    {
        using Signed = typename SideBySide<sizeof(States) / sizeof(std::uint32_t)>::Signed;
        return __builtin_convertvector(reinterpret_cast<Signed>(step(states)), Values) * kUnit;
    }

    // A generator for a copy; advances this one by one draw.
    NoiseGenerator split() { return NoiseGenerator(step(state)); }

private:
    // 2^-31: a signed 32-bit integer onto [-1, 1), exactly.
    static constexpr double kUnit = 1.0 / 2147483648.0;

    // splitmix64's finaliser, its high half: a seed of any bits gives a
    // state that is never 0.
    static std::uint32_t mix(std::uint64_t seed)
    {
        std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        const auto high = static_cast<std::uint32_t>(z >> 32);
        return high == 0 ? 0x9E3779B9U : high;
    }

    // xorshift32 (13, 17, 5), on one state or on a vector of them: a state
    // other than 0 runs through every other 32-bit value.
    template <typename States> [[gnu::always_inline]] static States step(States& states)
    {
        states ^= states << 13;
        states ^= states >> 17;
        states ^= states << 5;
        return states;
    }

    // Mutable so that assignment can split a stream off a generator it only reads.
    mutable std::uint32_t state;
};

} // namespace Engine::Module
