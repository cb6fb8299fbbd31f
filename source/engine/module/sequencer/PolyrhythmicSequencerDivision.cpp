#include "engine/module/sequencer/PolyrhythmicSequencerDivision.hpp"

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

} // namespace Engine::Module
