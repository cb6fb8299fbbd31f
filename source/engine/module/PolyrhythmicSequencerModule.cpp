/*
 * Plays the circles as note events and takes pattern edits from messages. Each pass of process
 * first moves the phase (advanceClock), then lets every division queue a note-on for a step the
 * phase has newly entered (scheduleSteps), then sends the queued note-ons falling in this block,
 * each queuing its note-off, then the due note-offs, and finally remembers the phase for the next
 * pass. The pending lists and each division's currentStep carry state from pass to pass. Edit
 * messages reach takeEdit through subscribeEdit, which hands old and new circles to keepTime
 * before storing the new ones. The type's exporter writes CPM and the circles to JSON.
 */
#include "engine/module/PolyrhythmicSequencerModule.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/Console.hpp"
#include "common/Events.hpp"
#include "common/MessageReaders.hpp"
#include "common/Phase.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/ExportedParameter.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/ModuleType.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Module {

namespace {

using nlohmann::json;
using Circles = std::vector<PolyrhythmicSequencerCircle>;

// Duration steps are clamped to this range before a step is divided by them, so the shortest note
// is a sixteenth of a step and the divisor is never zero.
constexpr int kMinDurationStep = 1;
constexpr int kMaxDurationStep = 16;
// Events are taken by the instrument in the pass that sends them: a few
// are out at once.
constexpr size_t kPooledEvents = 32;
// The pending lists reserve at least this many entries, or four per division when that is more.
constexpr size_t kLeastPendingRoom = 32;
constexpr size_t kPendingPerDivision = 4;

// Reduces an angle into [0, 360): fmod keeps the sign of its input, so -90 stays -90 and then
// becomes 270.
double wrapDegrees(double degrees)
{
    double wrapped = std::fmod(degrees, 360.0);
    if (wrapped < 0.0) {
        wrapped += 360.0;
    }
    return wrapped;
}

// A sample count from a non-negative double: negative or NaN gives 0, and a
// value beyond the range of uint64 saturates instead of overflowing.
std::uint64_t toSampleCount(double samples)
{
    // The negated comparison also catches NaN, for which every comparison is false.
    if (!(samples >= 0.0)) {
        return 0;
    }
    // 2^64 is exactly representable as a double while UINT64_MAX is not, so anything at or above
    // it saturates instead of reaching the cast.
    constexpr double kBeyondLargest = 18446744073709551616.0; // 2^64
    if (samples >= kBeyondLargest) {
        return UINT64_MAX;
    }
    return static_cast<std::uint64_t>(samples);
}

// The delay of a note inside its step: the part of the division's rotation
// smaller than one step plus the step's own offset, as a fraction of the step.
std::uint64_t noteDelay(const PolyrhythmicSequencerDivision& division, const PolyrhythmicSequencerStep& step)
{
    const double stepsOfRotation = wrapDegrees(division.rotation) / 360.0 * division.division;
    // Example: a division of 4 rotated 135 degrees gives 1.5 steps, of which the 0.5 below one
    // step counts; a step offset of 270 degrees adds 0.75, and the sum 1.25 becomes 0.25 of a
    // step.
    double fraction = stepsOfRotation - std::floor(stepsOfRotation) + wrapDegrees(step.offset) / 360.0;
    // Both parts are below 1, so one subtraction brings their sum back into [0, 1).
    if (fraction >= 1.0) {
        fraction -= 1.0;
    }
    // Rounded to the nearest sample: with 1000 samples per step, a fraction of 0.25 gives 250.
    return toSampleCount(std::round(static_cast<double>(division.samplesPerStep) * fraction));
}

std::uint64_t noteDuration(std::uint64_t samplesPerStep, int durationStep)
{
    // Example: 1000 samples per step and durationStep 4 give 250; a durationStep of 0 or 40 clamps
    // to 1 or 16.
    const auto divisor = static_cast<std::uint64_t>(std::clamp(durationStep, kMinDurationStep, kMaxDurationStep));
    // At least one sample, so a note-off never lands on its note-on's own frame.
    return std::max<std::uint64_t>(samplesPerStep / divisor, 1);
}

// A ring whose step index never changes within a cycle (one step, or one
// division of the cycle) has to be replayed at each cycle start explicitly.
bool hasSinglePosition(const PolyrhythmicSequencerDivision& division)
{
    return division.steps.size() == 1 || division.division == 1;
}

bool isCurrentStep(const PolyrhythmicSequencerDivision& division, std::uint64_t index)
{
    // A negative currentStep never matches any index, so the step found at the phase is treated as
    // newly entered.
    return division.currentStep >= 0 && static_cast<std::uint64_t>(division.currentStep) == index;
}

// Only each division's count and each step's note and velocity are written; rotation, offsets,
// modes, active flags and durations are left out.
nlohmann::json circlesToJson(const std::vector<PolyrhythmicSequencerCircle>& circles)
{
    nlohmann::json result = nlohmann::json::array();
    for (const auto& circle : circles) {
        nlohmann::json divisions = nlohmann::json::array();
        for (const auto& division : circle.divisions) {
            nlohmann::json steps = nlohmann::json::array();
            for (const auto& step : division.steps) {
                steps.push_back({{"note", step.note}, {"velocity", step.velocity}});
            }
            divisions.push_back({{"division", division.division}, {"steps", std::move(steps)}});
        }
        result.push_back({{"divisions", std::move(divisions)}});
    }
    return result;
}

// Each key is written only when exportedParam yields that parameter under that exact name and
// type, so a module lacking one gives an object without that key.
nlohmann::json exportParameters(const IModule& module)
{
    nlohmann::json parameters = nlohmann::json::object();
    if (const auto cpm = exportedParam<float>(module, "CPM")) {
        parameters["CPM"] = static_cast<double>(*cpm);
    }
    if (const auto circles = exportedParam<std::vector<PolyrhythmicSequencerCircle>>(module, "Circles")) {
        parameters["Circles"] = circlesToJson(*circles);
    }
    return parameters;
}

// Ties the type name used for registration and visiting to the exporter above.
constexpr ModuleType kType{"polyrhythmic_sequencer", exportParameters};

} // namespace

PolyrhythmicSequencerModule::PolyrhythmicSequencerModule(std::string moduleName)
    : cpm(std::make_shared<Param<float>>("CPM", 30.0f))
    , circles(std::make_shared<Param<Circles>>("Circles", Circles{}))
    , events(kPooledEvents)
{
    // The circles are still empty here, so the floor of kLeastPendingRoom sets the first
    // reservation.
    reservePending();
    name = std::move(moduleName);
    outputs.push_back(
        std::make_shared<Port::OutputPort>("PolyrhythmicSequencer Event Output", Signal::SignalType::Event));
    params = {cpm, circles};
    Common::Console::err("PolyrhythmicSequencerModule initialized with ", cpm->value, " CPM");
}

void PolyrhythmicSequencerModule::subscribe()
{
    subscribeEdit(Events::CircleUpdated, applyCircleUpdated);
    subscribeEdit(Events::NoteUpdated, applyNoteUpdated);
    subscribeEdit(Events::SubdivisionUpdated, applySubdivisionUpdated);
    // Sync messages go straight to onSync, not through subscribeEdit, so they are not filtered by
    // track.
    subscribeWhileAlive("sync", &PolyrhythmicSequencerModule::onSync);
}

void PolyrhythmicSequencerModule::accept(IVisitor& visitor)
{
    visitor.visit(*this, kType);
}

double PolyrhythmicSequencerModule::setPhase(double newPhase)
{
    phase = Common::wrapPhase(newPhase);
    // Marks the phase as given so the next advanceClock leaves it alone; the rate of -1 makes that
    // pass use the module's own CPM rate.
    externalPhase = true;
    externalCyclesPerFrame = -1.0;
    return phase;
}

double PolyrhythmicSequencerModule::setPhase(double newPhase, double cyclesPerFrameGiven)
{
    setPhase(newPhase);
    // Negative rates become 0 and non-finite ones 0, so a given rate is never the -1 that means
    // none; at rate 0, frameOfPhase puts every note at frame 0.
    externalCyclesPerFrame = std::isfinite(cyclesPerFrameGiven) ? std::max(0.0, cyclesPerFrameGiven) : 0.0;
    return phase;
}

void PolyrhythmicSequencerModule::startFrom(double transportPhase)
{
    phase = Common::wrapPhase(transportPhase);
    // Setting lastPassPhase, empty before the first pass, makes this phase the one keepTime and
    // the restart check in scheduleSteps compare against.
    lastPassPhase = phase;
}

void PolyrhythmicSequencerModule::setCircles(std::vector<PolyrhythmicSequencerCircle> newCircles)
{
    circles->value = std::move(newCircles);
    // Reserved again after each replacement, as the new circles may hold more divisions.
    reservePending();
}

void PolyrhythmicSequencerModule::reservePending()
{
    // Example: 3 circles of 4 divisions give 12 divisions and room for 48 of each kind; 5
    // divisions give 20, which the floor of 32 replaces.
    size_t divisions = 0;
    for (const auto& circle : circles->value) {
        divisions += circle.divisions.size();
    }
    // A division schedules at most one note a pass, and its notes end within
    // a step: a few of each kind wait at once.
    const size_t room = std::max(kLeastPendingRoom, kPendingPerDivision * divisions);
    pendingNoteOns.reserve(room);
    pendingNoteOffs.reserve(room);
}

bool PolyrhythmicSequencerModule::isForThisTrack(const json& data) const
{
    const json* messageTrack = Common::findKey(data, "track");
    // A message with no track key is taken by every sequencer, whatever its track.
    return messageTrack == nullptr || Common::readInt(*messageTrack) == track;
}

void PolyrhythmicSequencerModule::subscribeEdit(const std::string& messageType, PatternEditor editor)
{
    // The editor is captured by value; it reads the current circles and the message, and its
    // result goes to takeEdit, while messages for other tracks are dropped unread.
    subscribeWhileAlive(messageType, [editor](BaseModule& self, const json& data) {
        auto& sequencer = static_cast<PolyrhythmicSequencerModule&>(self);
        if (sequencer.isForThisTrack(data)) {
            sequencer.takeEdit(editor(sequencer.getCircles(), data));
        }
    });
}

void PolyrhythmicSequencerModule::takeEdit(PatternEdit edit)
{
    // A refusal wins over a pattern: it is printed and the circles stay as they were; with
    // neither, the edit changes nothing.
    if (!edit.refusal.empty()) {
        Common::Console::invalid(edit.refusal);
    } else if (edit.pattern) {
        // The old circles are passed with the new ones, and with the previous pass's phase, before
        // the new ones replace them.
        keepTime(getCircles(), *edit.pattern, lastPassPhase);
        setCircles(std::move(*edit.pattern));
    }
}

void PolyrhythmicSequencerModule::onSync(const json& data)
{
    // The message's bpm becomes the CPM as given, so one cycle lasts one beat.
    const int bpm = Common::readInt(data, "bpm");
    cpm->value = static_cast<float>(bpm);
    // The phase is replaced only when playhead_phase is present; the flags that mark an
    // engine-given phase are left untouched.
    if (const json* playheadPhase = Common::findKey(data, "playhead_phase")) {
        phase = Common::wrapPhase(Common::readDouble(*playheadPhase));
    }
    Common::Console::err("Sync event received: BPM set to ", bpm);
}

void PolyrhythmicSequencerModule::process(AudioContext& context)
{
    const auto frames = static_cast<std::uint64_t>(context.frameCount());
    advanceClock(context);
    scheduleSteps(context);
    // Note-ons go first so a note whose end falls in this block has its note-off queued in time to
    // be sent in this same pass.
    sendDueNoteOns(frames);
    sendDueNoteOffs(frames);
    // Recorded last, so the next pass detects a cycle restart against this pass's phase.
    lastPassPhase = phase;
}

void PolyrhythmicSequencerModule::advanceClock(const AudioContext& context)
{
    // Example: 30 CPM at 48000 Hz gives 30 / 2,880,000, about 1.04e-5 cycles per frame, one cycle
    // every 96000 frames.
    const double ownRate = context.sampleRate > 0 && cpm->value > 0.0f ? cpm->value / (context.sampleRate * 60.0) : 0.0;
    // With an engine-given phase only the rate is chosen and the phase stays as set; otherwise the
    // module moves its own phase on by one buffer.
    if (externalPhase) {
        cyclesPerFrame = externalCyclesPerFrame >= 0.0 ? externalCyclesPerFrame : ownRate;
    } else {
        cyclesPerFrame = ownRate;
        if (ownRate > 0.0) {
            // Example: at that rate a 512-frame buffer advances the phase by about 0.0053.
            phase = Common::wrapPhase(ownRate * context.bufferSize + phase);
        }
    }
    // The given phase holds for one pass only, so a pass without setPhase falls back to the
    // module's own clock.
    externalPhase = false;
    externalCyclesPerFrame = -1.0;
}

void PolyrhythmicSequencerModule::sendDueNoteOns(std::uint64_t frames)
{
    for (auto pending = pendingNoteOns.begin(); pending != pendingNoteOns.end();) {
        // A note-on at or past the block's end waits, its delay reduced by the block length: 700
        // in a 512-frame block becomes 188.
        if (pending->delay >= frames) {
            pending->delay -= frames;
            ++pending;
            continue;
        }
        sendNote(Signal::EventType::NoteOn, pending->step, pending->delay);
        // The note-off also counts from this block's start: a note-on at frame 100 lasting 250
        // ends at 350, sent in this same pass when that is below the block length.
        pendingNoteOffs.push_back({pending->step, pending->delay + pending->duration});
        // erase keeps the list's order and returns the next entry, and the reserved capacity
        // stays.
        pending = pendingNoteOns.erase(pending);
    }
}

void PolyrhythmicSequencerModule::sendDueNoteOffs(std::uint64_t frames)
{
    for (auto pending = pendingNoteOffs.begin(); pending != pendingNoteOffs.end();) {
        // A note-off whose remaining count equals the block length falls on the next block's first
        // frame, so it waits with 0 left.
        if (pending->remaining >= frames) {
            pending->remaining -= frames;
            ++pending;
            continue;
        }
        sendNote(Signal::EventType::NoteOff, pending->step, pending->remaining);
        pending = pendingNoteOffs.erase(pending);
    }
}

void PolyrhythmicSequencerModule::scheduleSteps(const AudioContext& context)
{
    // The negated test also stops on a NaN CPM; no division is then scheduled and their
    // stepPosition stays as it was.
    if (!(cpm->value > 0.0f)) {
        return;
    }
    // Example: 30 CPM at 48000 Hz gives a cycle of 96000 samples.
    const std::uint64_t cycle = toSampleCount(60.0 / static_cast<double>(cpm->value) * context.sampleRate);
    // No restart is seen before the first pass, while lastPassPhase is empty.
    const bool cycleRestarted = lastPassPhase && phase < *lastPassPhase;
    for (auto& circle : circles->value) {
        for (auto& division : circle.divisions) {
            scheduleDivision(division, cycle, cycleRestarted, context);
        }
    }
}

void PolyrhythmicSequencerModule::scheduleDivision(PolyrhythmicSequencerDivision& division, std::uint64_t cycle,
                                                   bool cycleRestarted, const AudioContext& context)
{
    // Muted divisions, non-positive division counts and empty rings schedule nothing and keep
    // their step state.
    if (division.mode == PolyrhythmicSequencerMode::Mute || division.division <= 0 || division.steps.empty()) {
        return;
    }
    // Integer division drops the remainder: 96000 samples over 7 steps gives 13714 each.
    division.samplesPerStep = cycle / static_cast<std::uint64_t>(division.division);
    // A division with more steps than the cycle has samples gives 0 here and plays nothing.
    if (division.samplesPerStep == 0) {
        return;
    }
    const std::uint64_t samplesIntoCycle = toSampleCount(std::floor(static_cast<double>(cycle) * phase));
    const std::uint64_t stepsIntoCycle = division.positionAt(phase);
    const std::uint64_t index = division.stepAt(phase);
    // After a restart, a ring with a single position would find the index it already holds and
    // never replay, so its seen step is cleared first.
    if (cycleRestarted && hasSinglePosition(division)) {
        division.currentStep = PolyrhythmicSequencerDivision::kNoStepSeen;
    }
    // Only a step different from the last one seen is scheduled, and only once, so a phase staying
    // in one step across passes sends nothing more.
    if (!isCurrentStep(division, index)) {
        division.currentStep = static_cast<int>(index);
        const PolyrhythmicSequencerStep& step = division.steps[index];
        // Inactive steps and notes of 0 or below still become the current step, so they stay
        // silent until the phase moves to another step.
        if (step.note > 0 && step.active) {
            // The step's start phase comes from the position, not the index: position 3 of a
            // division of 4 starts at 0.75.
            const double stepPhase = static_cast<double>(stepsIntoCycle) / division.division;
            // The note waits for the frame where its step starts in this block plus its delay
            // within the step, and lasts a share of samplesPerStep set by durationStep.
            pendingNoteOns.push_back({frameOfPhase(stepPhase, context) + noteDelay(division, step),
                                      noteDuration(division.samplesPerStep, step.durationStep), step});
        }
    }
    // Example: a 96000-sample cycle at phase 0.3 with division 4 is 28800 samples in, 24000 per
    // step, so 4800 into the step.
    division.stepPosition = samplesIntoCycle % division.samplesPerStep;
}

std::uint64_t PolyrhythmicSequencerModule::frameOfPhase(double stepPhase, const AudioContext& context) const
{
    const size_t frames = context.frameCount();
    if (!(cyclesPerFrame > 0.0) || frames == 0) {
        return 0;
    }
    // The block's start phase is worked back from its end and may be negative, which the rounding
    // below absorbs.
    const double blockStart = phase - cyclesPerFrame * static_cast<double>(frames);
    double ahead = stepPhase - blockStart;
    // The step and the block's start may lie on either side of a cycle's start.
    ahead -= std::round(ahead);
    // A step at or before the block's start, such as one entered in an earlier pass, goes at frame
    // 0.
    if (!(ahead > 0.0)) {
        return 0;
    }
    // A step on the block's end is the next block's first frame.
    return std::min<std::uint64_t>(toSampleCount(std::round(ahead / cyclesPerFrame)), frames);
}

void PolyrhythmicSequencerModule::sendNote(int eventType, const PolyrhythmicSequencerStep& step,
                                           std::uint64_t sampleOffset)
{
    // Only the low byte is sent, so a note of 300 goes out as 44; note-offs carry velocity 0.
    const auto note = static_cast<std::uint8_t>(step.note & 0xFF);
    const auto velocity
        = eventType == Signal::EventType::NoteOn ? static_cast<std::uint8_t>(step.velocity & 0xFF) : std::uint8_t{0};
    // The event is taken from the pool sized by kPooledEvents and sent on the first output, the
    // only one the constructor adds.
    outputs.front()->send(events.take(eventType, note, velocity, static_cast<int>(sampleOffset)));
}

namespace {
// Registered during static initialization under kType, which also carries the exporter.
const ModuleRegistrar registrar(kType, createModule<PolyrhythmicSequencerModule>);
} // namespace

} // namespace Engine::Module
