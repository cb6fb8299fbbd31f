#include "engine/core/RateConverter.hpp"

#include <soxr.h>

#include <cmath>

namespace Engine::Core {

namespace {

// Room for a block's frames at the output rate and what the converter may
// give besides of the frames it held back.
constexpr size_t kSpareOutputFrames = 256;

} // namespace

RateConverter::RateConverter() = default;
RateConverter::~RateConverter() = default;

void RateConverter::Release::operator()(soxr* converter) const
{
    soxr_delete(converter);
}

bool RateConverter::configure(unsigned int inputRate, unsigned int outputRate, size_t largestFrames)
{
    resampler.reset();
    largestBlockFrames = largestFrames;
    output.clear();
    if (inputRate == outputRate || inputRate == 0 || outputRate == 0) {
        return inputRate == outputRate;
    }
    const soxr_io_spec_t formats = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t oneThread = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler.reset(soxr_create(inputRate, outputRate, 1, &error, &formats, &quality, &oneThread));
    if (error != nullptr) {
        resampler.reset();
        return false;
    }
    const double ratio = static_cast<double>(outputRate) / inputRate;
    output.assign(static_cast<size_t>(std::ceil(static_cast<double>(largestFrames) * ratio)) + kSpareOutputFrames, 0.0);
    // The converter's tables are made at its first block: made here, they
    // cost nothing later.
    clear();
    return true;
}

std::span<const double> RateConverter::convert(const double* input, size_t frames)
{
    if (!resampler) {
        return {input, frames};
    }
    size_t taken = 0;
    size_t given = 0;
    soxr_process(resampler.get(), input, frames, &taken, output.data(), output.size(), &given);
    return {output.data(), given};
}

double RateConverter::getDelayFrames() const
{
    return resampler ? soxr_delay(resampler.get()) : 0.0;
}

// A block of silence makes the converter's tables and buffers, which a
// cleared converter would otherwise make at its next block.
void RateConverter::clear()
{
    if (!resampler) {
        return;
    }
    soxr_clear(resampler.get());
    static constexpr double kNoFrames[1] = {0.0};
    size_t taken = 0;
    size_t given = 0;
    soxr_process(resampler.get(), kNoFrames, 0, &taken, output.data(), output.size(), &given);
}

} // namespace Engine::Core
