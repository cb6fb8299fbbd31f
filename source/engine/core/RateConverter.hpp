#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

struct soxr;

namespace Engine::Core {

// Converts a stream of mono blocks from the engine's rate to a device's, with
// libsoxr at its high quality (a passband to 91 % of the lower Nyquist
// frequency, 20 bits). Sized once by configure(); convert() allocates
// nothing, so that it can run for every block. Between equal rates it copies
// nothing and delays nothing. Engine main thread only.
class RateConverter {
public:
    RateConverter();
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // Blocks of at most `largestBlockFrames` at `inputRate` become frames at
    // `outputRate`; false (passing blocks through) when libsoxr refuses.
    bool configure(unsigned int inputRate, unsigned int outputRate, size_t largestBlockFrames);
    bool converts() const { return resampler != nullptr; }
    size_t getLargestBlockFrames() const { return largestBlockFrames; }
    // What `frames` samples at `input` come to at the output rate so far:
    // the converter holds back its delay's worth until later blocks push it
    // out. `frames` is at most the largest block.
    std::span<const double> convert(const double* input, size_t frames);
    // Frames at the output rate taken in and not given out yet.
    double getDelayFrames() const;
    // Forgets what it holds, so that the next block starts afresh.
    void clear();

private:
    struct Release {
        void operator()(soxr* resampler) const;
    };
    std::unique_ptr<soxr, Release> resampler;
    std::vector<double> output;
    size_t largestBlockFrames = 0;
};

} // namespace Engine::Core
