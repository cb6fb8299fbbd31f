#include "engine/module/sequencer/PolyrhythmicSequencerEdits.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Events.hpp"
#include "common/MessageReaders.hpp"
#include "common/SequencerLimits.hpp"

namespace Engine::Module {

namespace {

using nlohmann::json;
using Pattern = PolyrhythmicSequencerPattern;

constexpr int kDefaultDurationStep = 4;
constexpr int kDefaultSubdivision = 4;

// Steps of a "SubdivisionUpdated" new division whose notes leave keys out.
constexpr int kNewNoteValue = 60;
constexpr int kNewNoteVelocity = 100;

PatternEdit refused(std::string line)
{
    return {std::nullopt, std::move(line)};
}

std::string lineWith(const std::string& text, std::uint64_t index)
{
    return text + std::to_string(index);
}

// A refused value is shown as the message sent it (-1, not its unsigned wrap).
std::string lineWith(const std::string& text, const json& sent)
{
    return text + Common::textAsSent(sent);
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
        throw json::type_error::create(306, std::string("cannot use value() with ") + element.type_name(), &element);
    }
    return Common::findKey(element, key);
}

int elementIntOr(const json& element, const char* key, int fallback)
{
    const json* value = memberOfElement(element, key);
    return value == nullptr ? fallback : Common::readInt(*value);
}

// The array `value` points to; an empty one when there is none.
const json::array_t& arrayOrEmpty(const json* value)
{
    static const json::array_t kNone;
    return value != nullptr && value->is_array() ? value->get_ref<const json::array_t&>() : kNone;
}

// The refusal of the step count a subdivision message asks for (its notes,
// or its "subdivision" when it carries none); empty when it is allowed.
// Counts above the cap are refused, so that no message can make the engine
// allocate an absurd number of steps, and so are negative ones, which no
// division can have. `subdivisionSent` is the "subdivision" value as sent
// (null when the message has none).
std::string stepCountRefusal(const std::string& eventType, std::size_t noteCount, int subdivision,
                             const json& subdivisionSent)
{
    const std::string line = "Invalid subdivision count in " + eventType + " event: ";
    if (noteCount > 0) {
        return noteCount > Common::kMaxSubdivisionSteps ? lineWith(line, noteCount) : std::string();
    }
    if (subdivision < 0 || subdivision > static_cast<int>(Common::kMaxSubdivisionSteps)) {
        return lineWith(line, subdivisionSent);
    }
    return {};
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

std::vector<PolyrhythmicSequencerStep> readSteps(const json::array_t& notes,
                                                 PolyrhythmicSequencerStep (*readStep)(const json& note))
{
    std::vector<PolyrhythmicSequencerStep> steps;
    steps.reserve(notes.size());
    for (const json& note : notes) {
        steps.push_back(readStep(note));
    }
    return steps;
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

// One subdivision object of a "CircleUpdated" circle; nothing, with the
// refusal set, when its step count is refused. With notes, the note count is
// the division.
std::optional<PolyrhythmicSequencerDivision> parseDivision(const json& subdivision, std::string& refusal)
{
    const json::array_t& notes = arrayOrEmpty(memberOfElement(subdivision, "notes"));
    const int count = notes.empty() ? elementIntOr(subdivision, "subdivision", kDefaultSubdivision) : 0;
    const json* countSent = Common::findKey(subdivision, "subdivision");
    refusal = stepCountRefusal(Events::CircleUpdated, notes.size(), count, countSent != nullptr ? *countSent : json());
    if (!refusal.empty()) {
        return std::nullopt;
    }

    const json* mod = Common::findKey(subdivision, "mod");
    const PolyrhythmicSequencerMode mode
        = mod == nullptr ? PolyrhythmicSequencerMode::Normal : modeFromText(Common::readString(*mod));
    PolyrhythmicSequencerDivision division(notes.empty() ? count : static_cast<int>(notes.size()),
                                           readSteps(notes, readRequiredStep), 0.0);
    division.mode = mode;
    return division;
}

// One circle object of "CircleUpdated"; its own "mute" and "solo" are not used.
std::optional<PolyrhythmicSequencerCircle> parseCircle(const json& circleData, std::string& refusal)
{
    PolyrhythmicSequencerCircle circle;
    const json* subdivisions = Common::findKey(circleData, "subdivisions");
    if (subdivisions == nullptr || !subdivisions->is_array()) {
        return circle;
    }
    if (subdivisions->size() > Common::kMaxCircleSubdivisions) {
        refusal = lineWith(std::string("Invalid division index in ") + Events::CircleUpdated + " event: ",
                           Common::kMaxCircleSubdivisions);
        return std::nullopt;
    }
    for (const json& subdivision : *subdivisions) {
        auto division = parseDivision(subdivision, refusal);
        if (!division) {
            return std::nullopt;
        }
        circle.divisions.push_back(std::move(*division));
    }
    return circle;
}

std::optional<Pattern> parseCircles(const json& circlesData, std::string& refusal)
{
    Pattern parsed;
    for (const json& circleData : circlesData) {
        auto circle = parseCircle(circleData, refusal);
        if (!circle) {
            return std::nullopt;
        }
        parsed.push_back(std::move(*circle));
    }
    return parsed;
}

PatternEdit changedTo(Pattern pattern)
{
    return {std::move(pattern), {}};
}

// A track holds at most the circles the sequencer screen makes; the refusal
// names the first index beyond them.
PatternEdit changedToBoundedCircles(Pattern pattern)
{
    if (pattern.size() > Common::kMaxCircles) {
        return refused(lineWith(std::string("Invalid circle index in ") + Events::CircleUpdated + " event: ",
                                Common::kMaxCircles));
    }
    return changedTo(std::move(pattern));
}

PatternEdit unchanged()
{
    return {};
}

// "SubdivisionUpdated" with "new": a division appended to the circle.
PatternEdit addDivision(const Pattern& pattern, std::uint64_t circleIndex, const json& data, const json& countSent)
{
    const std::size_t divisionCount = pattern[circleIndex].divisions.size();
    if (divisionCount >= Common::kMaxCircleSubdivisions) {
        return refused(lineWith("Invalid division index in SubdivisionUpdated event: ", divisionCount));
    }
    const int count = Common::readInt(countSent);
    const json::array_t& notes = arrayOrEmpty(Common::findKey(data, "notes"));
    std::string refusal = stepCountRefusal(Events::SubdivisionUpdated, notes.size(), count, countSent);
    if (!refusal.empty()) {
        return refused(std::move(refusal));
    }
    Pattern edited = pattern;
    edited[circleIndex].divisions.emplace_back(count, readSteps(notes, readNewStep), 0.0);
    return changedTo(std::move(edited));
}

// "SubdivisionUpdated" with "deleted": the division at divisionIndex removed.
PatternEdit deleteDivision(const Pattern& pattern, std::uint64_t circleIndex, std::uint64_t divisionIndex,
                           const json& divisionIndexSent)
{
    if (divisionIndex >= pattern[circleIndex].divisions.size()) {
        return refused(lineWith("Invalid division index in SubdivisionUpdated delete event: ", divisionIndexSent));
    }
    Pattern edited = pattern;
    auto& divisions = edited[circleIndex].divisions;
    divisions.erase(divisions.begin() + static_cast<std::ptrdiff_t>(divisionIndex));
    return changedTo(std::move(edited));
}

// Any other "SubdivisionUpdated": the division at divisionIndex given a new
// count, mode and notes, its playback state as it was; keepTime() then has
// the changed ring start at its next step.
PatternEdit replaceDivision(const Pattern& pattern, std::uint64_t circleIndex, std::uint64_t divisionIndex,
                            const json& data, const json& countSent)
{
    const auto& divisions = pattern[circleIndex].divisions;
    if (divisionIndex >= divisions.size()) {
        return unchanged();
    }
    PolyrhythmicSequencerDivision replacement = divisions[divisionIndex];
    replacement.division = Common::readInt(countSent);
    replacement.rotation = 0.0;
    replacement.mode = isTrue(data, "solo") ? PolyrhythmicSequencerMode::Solo
        : isTrue(data, "mute")              ? PolyrhythmicSequencerMode::Mute
                                            : PolyrhythmicSequencerMode::Normal;
    const auto& notes = Common::requireArray(data, "notes").get_ref<const json::array_t&>();
    std::string refusal = stepCountRefusal(Events::SubdivisionUpdated, notes.size(), replacement.division, countSent);
    if (!refusal.empty()) {
        return refused(std::move(refusal));
    }
    replacement.steps = readSteps(notes, readRequiredStep);
    Pattern edited = pattern;
    edited[circleIndex].divisions[divisionIndex] = std::move(replacement);
    return changedTo(std::move(edited));
}

// The rings of a pattern that an edited pattern has not taken the playback
// state of yet: each keeps time for one ring only.
class UnclaimedRings {
public:
    explicit UnclaimedRings(const Pattern& pattern) : pattern(pattern)
    {
        for (const auto& circle : pattern) {
            claimed.emplace_back(circle.divisions.size(), false);
        }
    }

    // The unclaimed ring that plays as `ring` does, claimed now: the one at
    // the same place first, else the first in order; null when none does.
    const PolyrhythmicSequencerDivision* claimSameAs(const PolyrhythmicSequencerDivision& ring, std::size_t circle,
                                                     std::size_t division)
    {
        if (claimIfSame(ring, circle, division)) {
            return &pattern[circle].divisions[division];
        }
        for (std::size_t c = 0; c < pattern.size(); ++c) {
            for (std::size_t d = 0; d < pattern[c].divisions.size(); ++d) {
                if (claimIfSame(ring, c, d)) {
                    return &pattern[c].divisions[d];
                }
            }
        }
        return nullptr;
    }

private:
    bool claimIfSame(const PolyrhythmicSequencerDivision& ring, std::size_t circle, std::size_t division)
    {
        if (circle >= pattern.size() || division >= pattern[circle].divisions.size() || claimed[circle][division]
            || !pattern[circle].divisions[division].playsAs(ring)) {
            return false;
        }
        claimed[circle][division] = true;
        return true;
    }

    const Pattern& pattern;
    std::vector<std::vector<bool>> claimed;
};

void takePlaybackState(PolyrhythmicSequencerDivision& ring, const PolyrhythmicSequencerDivision& playing)
{
    ring.stepPosition = playing.stepPosition;
    ring.samplesPerStep = playing.samplesPerStep;
    ring.currentStep = playing.currentStep;
}

void joinAt(PolyrhythmicSequencerDivision& ring, std::optional<double> playedPhase)
{
    ring.currentStep = playedPhase && ring.hasPositions() ? static_cast<int>(ring.stepAt(*playedPhase))
                                                          : PolyrhythmicSequencerDivision::kNoStepSeen;
}

} // namespace

void keepTime(const Pattern& before, Pattern& edited, std::optional<double> playedPhase)
{
    UnclaimedRings unclaimed(before);
    for (std::size_t c = 0; c < edited.size(); ++c) {
        for (std::size_t d = 0; d < edited[c].divisions.size(); ++d) {
            auto& ring = edited[c].divisions[d];
            if (const auto* same = unclaimed.claimSameAs(ring, c, d)) {
                takePlaybackState(ring, *same);
            } else {
                joinAt(ring, playedPhase);
            }
        }
    }
}

PatternEdit applyCircleUpdated(const Pattern& pattern, const json& data)
{
    const json* circlesData = Common::findKey(data, "circles");
    if (circlesData == nullptr || !circlesData->is_array()) {
        return unchanged();
    }

    // With "deleted" the incoming circles are all that remain.
    const bool deleted = isTrue(data, "deleted");
    const json* circleIndexData = deleted ? nullptr : Common::findKey(data, "circle_idx");
    // Without "circle_idx" every incoming circle is appended.
    const std::uint64_t circleIndex
        = circleIndexData == nullptr ? std::numeric_limits<std::uint64_t>::max() : readIndex(*circleIndexData);
    std::string refusal;
    auto incoming = parseCircles(*circlesData, refusal);
    if (!incoming) {
        return refused(std::move(refusal));
    }
    if (deleted) {
        return changedToBoundedCircles(std::move(*incoming));
    }
    // Without "reset" true nothing is written back: the user interface always
    // sends it, and a partial update must not replace the pattern.
    if (!isTrue(data, "reset")) {
        return unchanged();
    }
    Pattern working = pattern;
    for (auto& circle : *incoming) {
        if (circleIndex < working.size()) {
            working[circleIndex] = std::move(circle);
        } else {
            working.push_back(std::move(circle));
        }
    }
    return changedToBoundedCircles(std::move(working));
}

PatternEdit applyNoteUpdated(const Pattern& pattern, const json& data)
{
    const json* circleData = Common::findKey(data, "circle");
    const json* subdivisionData = Common::findKey(data, "subdivision");
    const json* noteData = Common::findKey(data, "note");
    if (circleData == nullptr || subdivisionData == nullptr || noteData == nullptr) {
        return unchanged();
    }
    const std::uint64_t circleIndex = readIndex(*circleData);
    const std::uint64_t divisionIndex = readIndex(*subdivisionData);
    const std::uint64_t noteIndex = readIndex(*noteData);

    if (circleIndex >= pattern.size()) {
        return refused(lineWith("Invalid circle index in NoteUpdated event: ", *circleData));
    }
    const auto& divisions = pattern[circleIndex].divisions;
    if (divisionIndex >= divisions.size()) {
        return refused(lineWith("Invalid division index in NoteUpdated event: ", *subdivisionData));
    }
    const auto& steps = divisions[divisionIndex].steps;
    if (noteIndex >= steps.size()) {
        return refused(lineWith("Invalid note index in NoteUpdated event: ", *noteData));
    }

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
    Pattern edited = pattern;
    edited[circleIndex].divisions[divisionIndex].steps[noteIndex] = step;
    return changedTo(std::move(edited));
}

PatternEdit applySubdivisionUpdated(const Pattern& pattern, const json& data)
{
    const json* circleData = Common::findKey(data, "circle");
    const json* divisionIndexData = Common::findKey(data, "sub_id");
    const json* subdivisionData = Common::findKey(data, "subdivision");
    if (circleData == nullptr || divisionIndexData == nullptr || subdivisionData == nullptr) {
        return unchanged();
    }
    const std::uint64_t circleIndex = readIndex(*circleData);
    const std::uint64_t divisionIndex = readIndex(*divisionIndexData);
    if (circleIndex >= pattern.size()) {
        return refused(lineWith("Invalid circle index in SubdivisionUpdated event: ", *circleData));
    }
    if (isTrue(data, "new")) {
        return addDivision(pattern, circleIndex, data, *subdivisionData);
    }
    if (isTrue(data, "deleted")) {
        return deleteDivision(pattern, circleIndex, divisionIndex, *divisionIndexData);
    }
    return replaceDivision(pattern, circleIndex, divisionIndex, data, *subdivisionData);
}

} // namespace Engine::Module
