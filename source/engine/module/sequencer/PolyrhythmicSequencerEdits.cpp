#include "engine/module/sequencer/PolyrhythmicSequencerEdits.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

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

// One subdivision object of a "CircleUpdated" circle; nothing, with the
// refusal set, when its step count is refused. With notes, the note count is
// the division.
std::optional<PolyrhythmicSequencerDivision> parseDivision(const json& subdivision, std::string& refusal)
{
    const json* notes = memberOfElement(subdivision, "notes");
    const std::size_t noteCount = notes != nullptr && notes->is_array() ? notes->size() : 0;
    const int count = noteCount > 0 ? 0 : elementIntOr(subdivision, "subdivision", kDefaultSubdivision);
    const json* countSent = Common::findKey(subdivision, "subdivision");
    refusal = stepCountRefusal(Events::CircleUpdated, noteCount, count, countSent != nullptr ? *countSent : json());
    if (!refusal.empty()) {
        return std::nullopt;
    }

    const json* mod = Common::findKey(subdivision, "mod");
    const PolyrhythmicSequencerMode mode
        = mod == nullptr ? PolyrhythmicSequencerMode::Normal : modeFromText(Common::readString(*mod));
    std::vector<PolyrhythmicSequencerStep> steps;
    if (noteCount > 0) {
        steps = readRequiredSteps(notes->get_ref<const json::array_t&>());
    }
    PolyrhythmicSequencerDivision division(noteCount > 0 ? static_cast<int>(noteCount) : count, std::move(steps), 0.0);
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

} // namespace

PatternEdit applyCircleUpdated(const Pattern& pattern, const json& data)
{
    const json* circlesData = Common::findKey(data, "circles");
    if (circlesData == nullptr || !circlesData->is_array()) {
        return unchanged();
    }

    if (isTrue(data, "deleted")) {
        std::string refusal;
        auto remaining = parseCircles(*circlesData, refusal);
        return remaining ? changedToBoundedCircles(std::move(*remaining)) : refused(std::move(refusal));
    }

    const json* circleIndexData = Common::findKey(data, "circle_idx");
    // Without "circle_idx" every incoming circle is appended.
    const std::uint64_t circleIndex
        = circleIndexData == nullptr ? std::numeric_limits<std::uint64_t>::max() : readIndex(*circleIndexData);
    std::string refusal;
    auto incoming = parseCircles(*circlesData, refusal);
    if (!incoming) {
        return refused(std::move(refusal));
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
    const auto& divisions = pattern[circleIndex].divisions;

    if (isTrue(data, "new")) {
        if (divisions.size() >= Common::kMaxCircleSubdivisions) {
            return refused(lineWith("Invalid division index in SubdivisionUpdated event: ", divisions.size()));
        }
        const int count = Common::readInt(*subdivisionData);
        const json* notes = Common::findKey(data, "notes");
        const json::array_t noNotes;
        const json::array_t& noteList
            = notes != nullptr && notes->is_array() ? notes->get_ref<const json::array_t&>() : noNotes;
        std::string refusal = stepCountRefusal(Events::SubdivisionUpdated, noteList.size(), count, *subdivisionData);
        if (!refusal.empty()) {
            return refused(std::move(refusal));
        }
        std::vector<PolyrhythmicSequencerStep> steps;
        steps.reserve(noteList.size());
        for (const json& note : noteList) {
            steps.push_back(readNewStep(note));
        }
        PolyrhythmicSequencerDivision added(count, std::move(steps), 0.0);
        Pattern edited = pattern;
        edited[circleIndex].divisions.push_back(std::move(added));
        return changedTo(std::move(edited));
    }

    if (isTrue(data, "deleted")) {
        if (divisionIndex >= divisions.size()) {
            return refused(lineWith("Invalid division index in SubdivisionUpdated delete event: ", *divisionIndexData));
        }
        Pattern edited = pattern;
        auto& editedDivisions = edited[circleIndex].divisions;
        editedDivisions.erase(editedDivisions.begin() + static_cast<std::ptrdiff_t>(divisionIndex));
        return changedTo(std::move(edited));
    }

    if (divisionIndex >= divisions.size()) {
        return unchanged();
    }
    // The playback state is kept, so the ring plays on where it was.
    PolyrhythmicSequencerDivision replacement = divisions[divisionIndex];
    replacement.division = Common::readInt(*subdivisionData);
    replacement.rotation = 0.0;
    replacement.mode = isTrue(data, "solo") ? PolyrhythmicSequencerMode::Solo
        : isTrue(data, "mute")              ? PolyrhythmicSequencerMode::Mute
                                            : PolyrhythmicSequencerMode::Normal;
    const auto& notes = Common::requireArray(data, "notes").get_ref<const json::array_t&>();
    std::string refusal
        = stepCountRefusal(Events::SubdivisionUpdated, notes.size(), replacement.division, *subdivisionData);
    if (!refusal.empty()) {
        return refused(std::move(refusal));
    }
    replacement.steps = readRequiredSteps(notes);
    Pattern edited = pattern;
    edited[circleIndex].divisions[divisionIndex] = std::move(replacement);
    return changedTo(std::move(edited));
}

} // namespace Engine::Module
