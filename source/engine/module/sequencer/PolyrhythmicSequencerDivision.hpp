#pragma once

#include <cstdint>
#include <vector>

#include "engine/module/sequencer/PolyrhythmicSequencerStep.hpp"

namespace Engine::Module {

// Solo has no effect on playback beyond not being Mute.
enum class PolyrhythmicSequencerMode : int {
    Solo = 0,
    Mute = 1,
    Normal = 2,
};

// One division of a circle: a ring that cuts the cycle into `division` equal
// steps. The step played at step index k is steps[k mod steps.size()], so the
// step list may be shorter (or longer) than `division`.
struct PolyrhythmicSequencerDivision {
    // currentStep of a division that has not seen any step yet, so that the
    // first pass plays whichever step the phase lies in, step 0 included.
    static constexpr int kNoStepSeen = -1;

    // With no steps, makes `division` silent default steps; a negative
    // `division` with no steps throws std::length_error.
    PolyrhythmicSequencerDivision(int division, std::vector<PolyrhythmicSequencerStep> steps, double rotation);

    // Which of the `division` positions of the cycle `phase` (in [0, 1)) lies
    // in, and the index of the step played there. Only for a division with
    // steps and a count above 0.
    std::uint64_t positionAt(double phase) const;
    std::uint64_t stepAt(double phase) const { return positionAt(phase) % steps.size(); }
    // Whether the division has steps to play at all.
    bool hasPositions() const { return division > 0 && !steps.empty(); }
    // The same ring: count, rotation, mode and steps, whatever its playback state.
    bool playsAs(const PolyrhythmicSequencerDivision& other) const;

    // Number of equal steps in one cycle; 0 or fewer is silent.
    int division;
    // Degrees of the whole cycle; only the part smaller than one step has an
    // effect, as a delay of the notes.
    double rotation;
    std::vector<PolyrhythmicSequencerStep> steps;

    // Playback state, written by the sequencer's process().
    std::uint64_t stepPosition = 0; // samples reached inside the current step
    std::uint64_t samplesPerStep = 0;
    int currentStep = kNoStepSeen; // index of the step last seen

    PolyrhythmicSequencerMode mode = PolyrhythmicSequencerMode::Normal;
};

} // namespace Engine::Module
