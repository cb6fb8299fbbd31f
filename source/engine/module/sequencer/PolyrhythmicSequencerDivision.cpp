/*
 * Builds one division of a polyrhythm circle and maps a cycle phase to a position in it. An empty
 * step list is filled with `division` default steps. positionAt() splits the phase evenly and
 * clamps the result into range, and playsAs() compares everything except the playback state.
 */
#include "engine/module/sequencer/PolyrhythmicSequencerDivision.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace Engine::Module {

namespace {

std::vector<PolyrhythmicSequencerStep> defaultSteps(int count)
{
    if (count < 0) {
        throw std::length_error("cannot create std::vector larger than max_size()");
    }
    return std::vector<PolyrhythmicSequencerStep>(static_cast<std::size_t>(count));
}

} // namespace

PolyrhythmicSequencerDivision::PolyrhythmicSequencerDivision(int division, std::vector<PolyrhythmicSequencerStep> steps,
                                                             double rotation)
    : division(division)
    , rotation(rotation)
    , steps(steps.empty() ? defaultSteps(division) : std::move(steps))
{
}

// The positions cut the cycle's phase evenly; the last one also takes a
// phase that rounding puts on the cycle's end.
std::uint64_t PolyrhythmicSequencerDivision::positionAt(double phase) const
{
    // Example: division 3 at phase 0.5 gives floor(1.5) = 1. A phase that rounds up to 1.0 gives
    // 3, which the clamp below turns into 2.
    const double position = std::floor(phase * division);
    const double last = division - 1;
    // A negative position, which comes from a negative phase, gives 0.
    return position > 0.0 ? static_cast<std::uint64_t>(std::min(position, last)) : 0;
}

bool PolyrhythmicSequencerDivision::playsAs(const PolyrhythmicSequencerDivision& other) const
{
    return division == other.division && rotation == other.rotation && mode == other.mode && steps == other.steps;
}

} // namespace Engine::Module
