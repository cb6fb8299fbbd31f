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
        state = mix(original.nextBits());
        return *this;
    }

    double next()
    {
        // The top 53 bits as a fraction in [0, 1), then onto [-1, 1).
        constexpr double kUnit = 1.0 / 9007199254740992.0; // 2^-53
        return static_cast<double>(nextBits() >> 11) * kUnit * 2.0 - 1.0;
    }

    // A generator for a copy; advances this one by one draw.
    NoiseGenerator split() { return NoiseGenerator(nextBits()); }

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

    std::uint64_t nextBits() const
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }

    // Mutable so that assignment can split a stream off a generator it only reads.
    mutable std::uint64_t state;
};

} // namespace Engine::Module
