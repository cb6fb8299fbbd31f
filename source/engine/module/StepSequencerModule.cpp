/*
 * Registers the "step_sequencer" module, which has no inputs and sends NoteOn and NoteOff event
 * pairs on one event output. Each process() call recomputes the step length from the sample rate
 * and "BPM", then adds the block's frames to a counter. When the counter reaches the step length,
 * it moves to the next step modulo "Step Count" and plays that step through playStep(). The first
 * call plays the starting step before counting. Tracks, step count and tempo are exported as
 * "tracks", "stepCount" and "bpm".
 */
#include <nlohmann/json.hpp>

#include "engine/module/StepSequencerModule.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "common/Console.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/ExportedParameter.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/ModuleType.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Module {

namespace {

constexpr float kStepsPerBeat = 4.0F;

// The step length in samples, computed in single precision from the float
// tempo; the steps start on the frames this gives. A length too long to count
// (a tempo near 0) never ends.
uint64_t stepLength(int sampleRate, float beatsPerMinute)
{
    // Example: 48000 Hz at 120 BPM gives 48000 / ((120 / 60) * 4) = 6000 samples per step. The
    // float result is truncated toward zero by the cast below.
    const float length = static_cast<float>(sampleRate) / ((beatsPerMinute / 60.0F) * kStepsPerBeat);
    // 2^64 is exact in a float; anything from there on, or not a number, saturates.
    if (!(length < 18446744073709551616.0F)) {
        return std::numeric_limits<uint64_t>::max();
    }
    // A length of 0 or less gives 0, and then every block reaches a new step.
    return length > 0.0F ? static_cast<uint64_t>(length) : 0;
}

nlohmann::json tracksToJson(const std::vector<SequencerTrack>& tracks)
{
    nlohmann::json result = nlohmann::json::array();
    for (const auto& track : tracks) {
        result.push_back({{"noteNumber", track.noteNumber}, {"velocity", track.velocity}, {"pattern", track.pattern}});
    }
    return result;
}

nlohmann::json exportParameters(const IModule& module)
{
    nlohmann::json parameters = nlohmann::json::object();
    if (const auto tracks = exportedParam<std::vector<SequencerTrack>>(module, "Tracks")) {
        parameters["tracks"] = tracksToJson(*tracks);
    }
    if (const auto stepCount = exportedParam<std::size_t>(module, "Step Count")) {
        parameters["stepCount"] = *stepCount;
    }
    if (const auto bpm = exportedParam<float>(module, "BPM")) {
        parameters["bpm"] = static_cast<double>(*bpm);
    }
    return parameters;
}

constexpr ModuleType kType{"step_sequencer", exportParameters};

} // namespace

StepSequencerModule::StepSequencerModule(std::string moduleName)
    : tracks(std::make_shared<Param<std::vector<SequencerTrack>>>("Tracks", std::vector<SequencerTrack>{}))
    , stepCount(std::make_shared<Param<size_t>>("Step Count", 16))
    , bpm(std::make_shared<Param<float>>("BPM", 60.0F))
{
    params = {stepCount, bpm, tracks};
    name = std::move(moduleName);
    outputs.push_back(std::make_shared<Port::OutputPort>("StepSequencer Event Output", Signal::SignalType::Event));
    Common::Console::err("StepSequencerModule initialized with ", stepCount->value, " steps at ", bpm->value, " BPM");
}

void StepSequencerModule::process(AudioContext& context)
{
    // No tempo or no steps: the clock stands still and nothing plays.
    if (stepCount->value == 0 || !(bpm->value > 0.0F)) {
        return;
    }
    // Recomputed on every block, so a change of tempo or sample rate also applies to the step
    // already being counted.
    samplesPerStep = stepLength(context.sampleRate, bpm->value);
    if (firstRun) {
        firstRun = false;
        // The first block plays the starting step at once, before any samples have been counted.
        playStep(currentStep, context.bufferSize);
    }
    sampleCounter += context.frameCount();
    if (sampleCounter >= samplesPerStep) {
        // Resetting to 0 drops the overshoot. With 6000-sample steps and 512-frame blocks, the
        // step comes after 12 blocks (6144 samples), so every step lasts 6144 samples rather than
        // 6000.
        sampleCounter = 0;
        // Wraps at the current count. If "Step Count" shrinks below currentStep, the next step is
        // taken modulo the new count; for example, step 15 with a count of 8 goes to 0.
        currentStep = (currentStep + 1) % stepCount->value;
        playStep(currentStep, context.bufferSize);
    }
}

void StepSequencerModule::playStep(size_t step, int frames)
{
    for (const SequencerTrack& track : tracks->value) {
        // Tracks whose pattern is shorter than the step count stay silent on the steps they lack.
        if (step >= track.pattern.size() || !track.pattern[step]) {
            continue;
        }
        // Only the low byte of the note and the velocity is kept, so a noteNumber of 300 sends 44.
        const auto note = static_cast<uint8_t>(track.noteNumber & 0xFF);
        outputs.front()->send(std::make_shared<Signal::EventSignal>(Signal::EventType::NoteOn, note,
                                                                    static_cast<uint8_t>(track.velocity & 0xFF), 0));
        // Uses bufferSize, not frameCount(): with a 512-frame buffer the note-off carries 128,
        // while the note-on carries 0.
        outputs.front()->send(std::make_shared<Signal::EventSignal>(Signal::EventType::NoteOff, note, 0, frames / 4));
    }
}

void StepSequencerModule::accept(IVisitor& visitor)
{
    visitor.visit(*this, kType);
}

namespace {
const ModuleRegistrar registrar(kType, createModule<StepSequencerModule>);
} // namespace

} // namespace Engine::Module
