#include "engine/module/PolyrhythmicSequencerModule.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/Events.hpp"
#include "common/MessageReaders.hpp"
#include "common/SequencerLimits.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Module {

namespace {

using nlohmann::json;
using Circles = std::vector<PolyrhythmicSequencerCircle>;

constexpr int kDefaultDurationStep = 4;
constexpr int kDefaultSubdivision = 4;
constexpr int kMinDurationStep = 1;
constexpr int kMaxDurationStep = 16;

// Steps of a "SubdivisionUpdated" new division whose notes leave keys out.
constexpr int kNewNoteValue = 60;
constexpr int kNewNoteVelocity = 100;

void printRedLine(const std::string& text, std::uint64_t value)
{
    std::cerr << "\033[31m" << text << value << "\033[0m" << std::endl;
}

// Indexes are unsigned: a negative integer wraps to a very large index, which
// then fails its bounds check with the red line. A negative or oversized
// floating-point number is a type error.
std::uint64_t readIndex(const json& value)
{
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return static_cast<std::uint64_t>(Common::readInt64(value));
    }
    return Common::readUInt64(value);
}

bool isTrue(const json& data, const char* key)
{
    const json* value = Common::findKey(data, key);
    return value != nullptr && Common::readBool(*value);
}

int readIntOr(const json& data, const char* key, int fallback)
{
    const json* value = Common::findKey(data, key);
    return value == nullptr ? fallback : Common::readInt(*value);
}

// An optional member of an array element; like the library's value(), an
// element that is not an object is a type error.
const json* memberOfElement(const json& element, const char* key)
{
    if (!element.is_object()) {
        throw json::type_error::create(306, std::string("cannot use value() with ") + element.type_name(),
                                       &element);
    }
    return Common::findKey(element, key);
}

int elementIntOr(const json& element, const char* key, int fallback)
{
    const json* value = memberOfElement(element, key);
    return value == nullptr ? fallback : Common::readInt(*value);
}

// The step count a subdivision message asks for: its notes, or its
// "subdivision" when it carries none. Counts above the cap are refused, so
// that no message can make the engine allocate an absurd number of steps.
bool stepCountAllowed(const std::string& eventType, std::int64_t noteCount, int subdivision)
{
    const std::int64_t count = noteCount > 0 ? noteCount : subdivision;
    if (count > static_cast<std::int64_t>(Common::kMaxSubdivisionSteps)) {
        printRedLine("Invalid subdivision count in " + eventType + " event: ", static_cast<std::uint64_t>(count));
        return false;
    }
    return true;
}

// A note with "value", "velocity" and "active" all required.
PolyrhythmicSequencerStep readRequiredStep(const json& note)
{
    PolyrhythmicSequencerStep step;
    step.note = Common::readInt(note, "value");
    step.velocity = Common::readInt(note, "velocity");
    step.active = Common::readBool(note, "active");
    step.durationStep = readIntOr(note, "duration", kDefaultDurationStep);
    return step;
}

std::vector<PolyrhythmicSequencerStep> readRequiredSteps(const json::array_t& notes)
{
    std::vector<PolyrhythmicSequencerStep> steps;
    steps.reserve(notes.size());
    for (const json& note : notes) {
        steps.push_back(readRequiredStep(note));
    }
    return steps;
}

// A note of a new division, where every key has a default.
PolyrhythmicSequencerStep readNewStep(const json& note)
{
    PolyrhythmicSequencerStep step;
    step.note = elementIntOr(note, "value", kNewNoteValue);
    step.velocity = elementIntOr(note, "velocity", kNewNoteVelocity);
    const json* active = memberOfElement(note, "active");
    step.active = active == nullptr || Common::readBool(*active);
    step.durationStep = elementIntOr(note, "duration", kDefaultDurationStep);
    return step;
}

PolyrhythmicSequencerMode modeFromText(const std::string& mod)
{
    if (mod == "solo") {
        return PolyrhythmicSequencerMode::Solo;
    }
    if (mod == "mute") {
        return PolyrhythmicSequencerMode::Mute;
    }
    return PolyrhythmicSequencerMode::Normal;
}

// One subdivision object of a "CircleUpdated" circle; nothing when its step
// count is refused. With notes, the note count is the division.
std::optional<PolyrhythmicSequencerDivision> parseDivision(const json& subdivision)
{
    const json* notes = memberOfElement(subdivision, "notes");
    const std::size_t noteCount = notes != nullptr && notes->is_array() ? notes->size() : 0;
    const int count = noteCount > 0 ? 0 : elementIntOr(subdivision, "subdivision", kDefaultSubdivision);
    if (!stepCountAllowed(Events::CircleUpdated, static_cast<std::int64_t>(noteCount), count)) {
        return std::nullopt;
    }

    const json* mod = Common::findKey(subdivision, "mod");
    const PolyrhythmicSequencerMode mode = mod == nullptr ? PolyrhythmicSequencerMode::Normal
                                                          : modeFromText(Common::readString(*mod));
    std::vector<PolyrhythmicSequencerStep> steps;
    if (noteCount > 0) {
        steps = readRequiredSteps(notes->get_ref<const json::array_t&>());
    }
    PolyrhythmicSequencerDivision division(noteCount > 0 ? static_cast<int>(noteCount) : count, std::move(steps),
                                           0.0);
    division.mode = mode;
    return division;
}

// One circle object of "CircleUpdated"; its own "mute" and "solo" are not used.
std::optional<PolyrhythmicSequencerCircle> parseCircle(const json& circleData)
{
    PolyrhythmicSequencerCircle circle;
    const json* subdivisions = Common::findKey(circleData, "subdivisions");
    if (subdivisions == nullptr || !subdivisions->is_array()) {
        return circle;
    }
    for (const json& subdivision : *subdivisions) {
        auto division = parseDivision(subdivision);
        if (!division) {
            return std::nullopt;
        }
        circle.divisions.push_back(std::move(*division));
    }
    return circle;
}

std::optional<Circles> parseCircles(const json& circlesData)
{
    Circles parsed;
    for (const json& circleData : circlesData) {
        auto circle = parseCircle(circleData);
        if (!circle) {
            return std::nullopt;
        }
        parsed.push_back(std::move(*circle));
    }
    return parsed;
}

// The value reduced into [0, 1). A value that is not finite gives 0, so that
// no NaN reaches the sample positions computed from the phase.
double wrapPhase(double value)
{
    if (!std::isfinite(value)) {
        return 0.0;
    }
    double wrapped = std::fmod(value, 1.0);
    if (wrapped < 0.0) {
        wrapped += 1.0;
    }
    // A tiny negative value rounds up to exactly 1.0 above.
    return wrapped < 1.0 ? wrapped : 0.0;
}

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
    if (!(samples >= 0.0)) {
        return 0;
    }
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
    double fraction = stepsOfRotation - std::floor(stepsOfRotation) + wrapDegrees(step.offset) / 360.0;
    if (fraction >= 1.0) {
        fraction -= 1.0;
    }
    return toSampleCount(std::round(static_cast<double>(division.samplesPerStep) * fraction));
}

std::uint64_t noteDuration(std::uint64_t samplesPerStep, int durationStep)
{
    const auto divisor = static_cast<std::uint64_t>(std::clamp(durationStep, kMinDurationStep, kMaxDurationStep));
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
    return division.currentStep >= 0 && static_cast<std::uint64_t>(division.currentStep) == index;
}

} // namespace

PolyrhythmicSequencerModule::PolyrhythmicSequencerModule(std::string moduleName)
    : cpm(std::make_shared<Param<float>>("CPM", 30.0f)),
      circles(std::make_shared<Param<Circles>>("Circles", Circles{}))
{
    name = std::move(moduleName);
    outputs.push_back(std::make_shared<Port::OutputPort>("PolyrhythmicSequencer Event Output",
                                                         Signal::SignalType::Event));
    params.push_back(cpm);
    params.push_back(circles);
    std::cerr << "PolyrhythmicSequencerModule initialized with " << cpm->value << " CPM" << std::endl;
}

IModule* PolyrhythmicSequencerModule::clone() const
{
    return new PolyrhythmicSequencerModule(*this);
}

void PolyrhythmicSequencerModule::subscribe()
{
    subscribeWhileAlive(Events::CircleUpdated, &PolyrhythmicSequencerModule::onCircleUpdated);
    subscribeWhileAlive(Events::NoteUpdated, &PolyrhythmicSequencerModule::onNoteUpdated);
    subscribeWhileAlive(Events::SubdivisionUpdated, &PolyrhythmicSequencerModule::onSubdivisionUpdated);
    subscribeWhileAlive("sync", &PolyrhythmicSequencerModule::onSync);
}

void PolyrhythmicSequencerModule::accept(IVisitor& visitor)
{
    visitor.visit(*this);
}

double PolyrhythmicSequencerModule::setPhase(double newPhase)
{
    phase = wrapPhase(newPhase);
    externalPhase = true;
    return phase;
}

double PolyrhythmicSequencerModule::getPhase() const
{
    return phase;
}

int PolyrhythmicSequencerModule::getTrack() const
{
    return track;
}

void PolyrhythmicSequencerModule::setTrack(int newTrack)
{
    track = newTrack;
}

float PolyrhythmicSequencerModule::getCpm() const
{
    return cpm->value;
}

void PolyrhythmicSequencerModule::setCpm(float cyclesPerMinute)
{
    cpm->value = cyclesPerMinute;
}

const std::vector<PolyrhythmicSequencerCircle>& PolyrhythmicSequencerModule::getCircles() const
{
    return circles->value;
}

bool PolyrhythmicSequencerModule::isForThisTrack(const json& data) const
{
    const json* messageTrack = Common::findKey(data, "track");
    return messageTrack == nullptr || Common::readInt(*messageTrack) == track;
}

void PolyrhythmicSequencerModule::onCircleUpdated(const json& data)
{
    if (!isForThisTrack(data)) {
        return;
    }
    const json* circlesData = Common::findKey(data, "circles");
    if (circlesData == nullptr || !circlesData->is_array()) {
        return;
    }

    if (isTrue(data, "deleted")) {
        if (auto remaining = parseCircles(*circlesData)) {
            circles->value = std::move(*remaining);
        }
        return;
    }

    const json* circleIndexData = Common::findKey(data, "circle_idx");
    // Without "circle_idx" every incoming circle is appended.
    const std::uint64_t circleIndex =
        circleIndexData == nullptr ? std::numeric_limits<std::uint64_t>::max() : readIndex(*circleIndexData);
    auto incoming = parseCircles(*circlesData);
    if (!incoming) {
        return;
    }
    Circles working = circles->value;
    for (auto& circle : *incoming) {
        if (circleIndex < working.size()) {
            working[circleIndex] = std::move(circle);
        } else {
            working.push_back(std::move(circle));
        }
    }
    // Without "reset" true the working list is dropped: the user interface
    // always sends it, and a partial update must not replace the pattern.
    if (isTrue(data, "reset")) {
        circles->value = std::move(working);
    }
}

void PolyrhythmicSequencerModule::onNoteUpdated(const json& data)
{
    if (!isForThisTrack(data)) {
        return;
    }
    const json* circleData = Common::findKey(data, "circle");
    const json* subdivisionData = Common::findKey(data, "subdivision");
    const json* noteData = Common::findKey(data, "note");
    if (circleData == nullptr || subdivisionData == nullptr || noteData == nullptr) {
        return;
    }
    const std::uint64_t circleIndex = readIndex(*circleData);
    const std::uint64_t divisionIndex = readIndex(*subdivisionData);
    const std::uint64_t noteIndex = readIndex(*noteData);

    Circles& current = circles->value;
    if (circleIndex >= current.size()) {
        printRedLine("Invalid circle index in NoteUpdated event: ", circleIndex);
        return;
    }
    auto& divisions = current[circleIndex].divisions;
    if (divisionIndex >= divisions.size()) {
        printRedLine("Invalid division index in NoteUpdated event: ", divisionIndex);
        return;
    }
    auto& steps = divisions[divisionIndex].steps;
    if (noteIndex >= steps.size()) {
        printRedLine("Invalid note index in NoteUpdated event: ", noteIndex);
        return;
    }

    // Edited on a copy, so that a value of the wrong type leaves the note whole.
    PolyrhythmicSequencerStep step = steps[noteIndex];
    if (const json* midi = Common::findKey(data, "midi")) {
        step.note = Common::readInt(*midi);
    }
    if (const json* velocity = Common::findKey(data, "velocity")) {
        step.velocity = Common::readInt(*velocity);
    }
    if (const json* active = Common::findKey(data, "active")) {
        step.active = Common::readBool(*active);
    }
    if (const json* durationStep = Common::findKey(data, "durationStep")) {
        step.durationStep = Common::readInt(*durationStep);
    }
    steps[noteIndex] = step;
}

void PolyrhythmicSequencerModule::onSubdivisionUpdated(const json& data)
{
    if (!isForThisTrack(data)) {
        return;
    }
    const json* circleData = Common::findKey(data, "circle");
    const json* divisionIndexData = Common::findKey(data, "sub_id");
    const json* subdivisionData = Common::findKey(data, "subdivision");
    if (circleData == nullptr || divisionIndexData == nullptr || subdivisionData == nullptr) {
        return;
    }
    const std::uint64_t circleIndex = readIndex(*circleData);
    const std::uint64_t divisionIndex = readIndex(*divisionIndexData);
    if (circleIndex >= circles->value.size()) {
        printRedLine("Invalid circle index in SubdivisionUpdated event: ", circleIndex);
        return;
    }
    auto& divisions = circles->value[circleIndex].divisions;

    if (isTrue(data, "new")) {
        const int count = Common::readInt(*subdivisionData);
        const json* notes = Common::findKey(data, "notes");
        const json::array_t noNotes;
        const json::array_t& noteList = notes != nullptr && notes->is_array()
                                            ? notes->get_ref<const json::array_t&>()
                                            : noNotes;
        if (!stepCountAllowed(Events::SubdivisionUpdated, static_cast<std::int64_t>(noteList.size()), count)) {
            return;
        }
        std::vector<PolyrhythmicSequencerStep> steps;
        steps.reserve(noteList.size());
        for (const json& note : noteList) {
            steps.push_back(readNewStep(note));
        }
        PolyrhythmicSequencerDivision added(count, std::move(steps), 0.0);
        divisions.push_back(std::move(added));
        return;
    }

    if (isTrue(data, "deleted")) {
        if (divisionIndex >= divisions.size()) {
            printRedLine("Invalid division index in SubdivisionUpdated delete event: ", divisionIndex);
            return;
        }
        divisions.erase(divisions.begin() + static_cast<std::ptrdiff_t>(divisionIndex));
        return;
    }

    if (divisionIndex >= divisions.size()) {
        return;
    }
    // Built apart and assigned last, so that a bad value changes nothing; the
    // playback state is kept, so the ring plays on where it was.
    PolyrhythmicSequencerDivision replacement = divisions[divisionIndex];
    replacement.division = Common::readInt(*subdivisionData);
    replacement.rotation = 0.0;
    replacement.mode = isTrue(data, "solo")   ? PolyrhythmicSequencerMode::Solo
                       : isTrue(data, "mute") ? PolyrhythmicSequencerMode::Mute
                                              : PolyrhythmicSequencerMode::Normal;
    const auto& notes = Common::requireArray(data, "notes").get_ref<const json::array_t&>();
    if (!stepCountAllowed(Events::SubdivisionUpdated, static_cast<std::int64_t>(notes.size()),
                          replacement.division)) {
        return;
    }
    replacement.steps = readRequiredSteps(notes);
    divisions[divisionIndex] = std::move(replacement);
}

void PolyrhythmicSequencerModule::onSync(const json& data)
{
    const int bpm = Common::readInt(data, "bpm");
    cpm->value = static_cast<float>(bpm);
    if (const json* playheadPhase = Common::findKey(data, "playhead_phase")) {
        phase = wrapPhase(Common::readDouble(*playheadPhase));
    }
    std::cerr << "Sync event received: BPM set to " << bpm << std::endl;
}

void PolyrhythmicSequencerModule::process(AudioContext& context)
{
    const auto frames = static_cast<std::uint64_t>(context.bufferSize);
    advanceClock(context);
    sendDueNoteOns(frames);
    sendDueNoteOffs(frames);
    scheduleSteps(context.sampleRate);
    previousPassPhase = phase;
}

void PolyrhythmicSequencerModule::advanceClock(const AudioContext& context)
{
    if (!externalPhase && context.sampleRate > 0 && cpm->value > 0.0f) {
        const double cyclesPerSample = cpm->value / (context.sampleRate * 60.0);
        phase = wrapPhase(cyclesPerSample * context.bufferSize + phase);
    }
    externalPhase = false;
}

void PolyrhythmicSequencerModule::sendDueNoteOns(std::uint64_t frames)
{
    for (auto pending = pendingNoteOns.begin(); pending != pendingNoteOns.end();) {
        if (pending->delay > frames) {
            pending->delay -= frames;
            ++pending;
            continue;
        }
        sendNote(Signal::EventType::NoteOn, pending->step, 0);
        pendingNoteOffs.push_back({pending->step, pending->duration});
        pending = pendingNoteOns.erase(pending);
    }
}

void PolyrhythmicSequencerModule::sendDueNoteOffs(std::uint64_t frames)
{
    for (auto pending = pendingNoteOffs.begin(); pending != pendingNoteOffs.end();) {
        if (pending->remaining > frames) {
            pending->remaining -= frames;
            ++pending;
            continue;
        }
        sendNote(Signal::EventType::NoteOff, pending->step, pending->remaining);
        pending = pendingNoteOffs.erase(pending);
    }
}

void PolyrhythmicSequencerModule::scheduleSteps(int sampleRate)
{
    if (!(cpm->value > 0.0f)) {
        return;
    }
    const std::uint64_t cycle = toSampleCount(60.0 / static_cast<double>(cpm->value) * sampleRate);
    const bool cycleRestarted = phase < previousPassPhase;
    for (auto& circle : circles->value) {
        for (auto& division : circle.divisions) {
            scheduleDivision(division, cycle, cycleRestarted);
        }
    }
}

void PolyrhythmicSequencerModule::scheduleDivision(PolyrhythmicSequencerDivision& division, std::uint64_t cycle,
                                                   bool cycleRestarted)
{
    if (division.mode == PolyrhythmicSequencerMode::Mute || division.division <= 0 || division.steps.empty()) {
        return;
    }
    division.samplesPerStep = cycle / static_cast<std::uint64_t>(division.division);
    if (division.samplesPerStep == 0) {
        return;
    }
    const std::uint64_t samplesIntoCycle = toSampleCount(std::floor(static_cast<double>(cycle) * phase));
    const std::uint64_t index = samplesIntoCycle / division.samplesPerStep % division.steps.size();
    if (cycleRestarted && hasSinglePosition(division)) {
        division.currentStep = PolyrhythmicSequencerDivision::kNoStepSeen;
    }
    if (!isCurrentStep(division, index)) {
        division.currentStep = static_cast<int>(index);
        const PolyrhythmicSequencerStep& step = division.steps[index];
        if (step.note > 0 && step.active) {
            pendingNoteOns.push_back(
                {noteDelay(division, step), noteDuration(division.samplesPerStep, step.durationStep), step});
        }
    }
    division.stepPosition = samplesIntoCycle % division.samplesPerStep;
}

void PolyrhythmicSequencerModule::sendNote(int eventType, const PolyrhythmicSequencerStep& step,
                                           std::uint64_t sampleOffset)
{
    const auto note = static_cast<std::uint8_t>(step.note & 0xFF);
    const auto velocity = eventType == Signal::EventType::NoteOn ? static_cast<std::uint8_t>(step.velocity & 0xFF)
                                                                 : std::uint8_t{0};
    outputs.front()->send(
        std::make_shared<Signal::EventSignal>(eventType, note, velocity, static_cast<int>(sampleOffset)));
}

} // namespace Engine::Module

namespace {
const ModuleRegistrar registrar("polyrhythmic_sequencer", [](std::string name) {
    return std::make_shared<Engine::Module::PolyrhythmicSequencerModule>(std::move(name));
});
} // namespace
