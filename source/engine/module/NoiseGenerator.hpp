#pragma once

// The noise waveform's source: a small generator (xorshift64*) held by each
// oscillator, so that drawing takes no lock and every voice draws from a
// stream of its own. Values are uniform in [-1, 1). A copy of an oscillator
// takes a new stream split off its original's (split), so voices copied from
// one instrument module do not sound the same noise.

#include <cstdint>

namespace Engine::Module {

class NoiseGenerator {
public:
    static constexpr std::uint64_t kDefaultSeed = 0x9E3779B97F4A7C15ULL;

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

    double next() { return valueOf(step(state)); }

    // The state of the stream, for drawing from several generators side by
    // side (drawSideBySide) and putting each one's state back.
    std::uint64_t getState() const { return state; }
    void setState(std::uint64_t bits) { state = bits; }

    // One draw of each of the streams whose states are the lanes of
    // `states`, a vector of std::uint64_t: each lane's value is the one its
    // generator's next() would give. Always inlined, into kernels built for
    // vector units of their own.
    template <typename Values, typename States> [[gnu::always_inline]] static Values drawSideBySide(States& states)
    {
        return valueOf<Values>(step(states));
    }

    // A generator for a copy; advances this one by one draw.
    NoiseGenerator split() { return NoiseGenerator(step(state)); }

private:
    // splitmix64's finaliser: a seed of any bits gives a state that is never 0.
    static std::uint64_t mix(std::uint64_t seed)
    {
        std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return z == 0 ? kDefaultSeed : z;
    }

    // xorshift64*, on one state or on a vector of them.
    template <typename States> [[gnu::always_inline]] static States step(States& states)
    {
        states ^= states >> 12;
        states ^= states << 25;
        states ^= states >> 27;
        return states * 0x2545F4914F6CDD1DULL;
    }

    // The top 53 bits as a fraction in [0, 1), then onto [-1, 1).
    template <typename Values = double, typename Bits> [[gnu::always_inline]] static Values valueOf(const Bits& bits)
    {
        // 2^-53 for the fraction, doubled in the same exact product.
        constexpr double kTwoUnits = 2.0 / 9007199254740992.0;
        if constexpr (sizeof(Bits) == sizeof(std::uint64_t)) {
            return static_cast<double>(bits >> 11) * kTwoUnits - 1.0;
        } else {
            return __builtin_convertvector(bits >> 11, Values) * kTwoUnits - 1.0;
        }
    }

    // Mutable so that assignment can split a stream off a generator it only reads.
    mutable std::uint64_t state;
};

} // namespace Engine::Module
