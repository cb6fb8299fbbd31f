/*
 * The arpeggiator's work: the constructor makes the "tint" and "noteseq" parameters and the single
 * event output, and process() steps through the sequence on clock time. The handlers read and set
 * those parameters under the message keys "timeInterval" and "noteSequence". Each step sends a
 * note-off for the previous note, then a note-on for the next, at a fixed velocity.
 */
#include "engine/module/ArpegiatorModule.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "common/MessageReaders.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/ExportedParameter.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/ModuleType.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Module {

namespace {

// Every note-on and note-off is sent at this velocity.
constexpr uint8_t kVelocity = 100;
// Converts "tint" milliseconds to the clock's nanoseconds: the default 500 ms becomes 500,000,000
// ns.
constexpr float kNanosecondsPerMillisecond = 1000000.0F;

// A number, or a boolean as 1 or 0.
float readNumberOrBoolean(const nlohmann::json& value)
{
    if (value.is_boolean()) {
        return Common::readBool(value) ? 1.0F : 0.0F;
    }
    return Common::readFloat(value);
}

std::vector<int> readNoteList(const nlohmann::json& value)
{
    if (!value.is_array()) {
        Common::throwTypeError(value, "array");
    }
    std::vector<int> notes;
    notes.reserve(value.size());
    for (const nlohmann::json& element : value) {
        notes.push_back(Common::readInt(element));
    }
    return notes;
}

// Describes the parameters under the message keys, leaving out any the module does not export; the
// interval goes out as a double.
nlohmann::json exportParameters(const IModule& module)
{
    nlohmann::json parameters = nlohmann::json::object();
    if (const auto interval = exportedParam<float>(module, "tint")) {
        parameters["timeInterval"] = static_cast<double>(*interval);
    }
    if (const auto sequence = exportedParam<std::vector<int>>(module, "noteseq")) {
        parameters["noteSequence"] = *sequence;
    }
    return parameters;
}

constexpr ModuleType kType{"arpegiator", exportParameters};

} // namespace

ArpegiatorModule::ArpegiatorModule(std::string moduleName)
    : timeInterval(std::make_shared<Param<float>>("tint", 500.0F))
    , noteSequence(std::make_shared<Param<std::vector<int>>>("noteseq", std::vector<int>{60, 64, 67}))
{
    params = {timeInterval, noteSequence};
    name = std::move(moduleName);
    outputs.push_back(std::make_shared<Port::OutputPort>("Arpeggiator Output", Signal::SignalType::Event));
}

void ArpegiatorModule::process(AudioContext&)
{
    const int64_t now = clock();
    // The first processing only records the time, so the first note starts one interval later.
    if (lastStepTime == 0) {
        lastStepTime = now;
        return;
    }
    const auto elapsed = static_cast<float>(now - lastStepTime);
    const float interval = timeInterval->value * kNanosecondsPerMillisecond;
    // Written as a negated comparison, so an interval of NaN never lets a step through.
    if (!(elapsed >= interval)) {
        return;
    }
    const std::vector<int>& sequence = noteSequence->value;
    // With an empty sequence the interval restarts and no event is sent.
    if (sequence.empty()) {
        lastStepTime = now;
        return;
    }
    if (lastNote != -1) {
        sendNote(Signal::EventType::NoteOff, lastNote);
    }
    // The step count wraps over the current length: with {60, 64, 67}, steps 0 to 3 play 60, 64,
    // 67, 60. A sequence changed mid-run picks up at this count modulo its new length.
    const int note = sequence[stepIndex % sequence.size()];
    sendNote(Signal::EventType::NoteOn, note);
    ++stepIndex;
    lastNote = note;
    lastStepTime = now;
}

void ArpegiatorModule::sendNote(int eventType, int note)
{
    // The constructor made exactly one output, so front() is it. Only the note's low byte is sent:
    // 300 goes out as 44.
    outputs.front()->send(
        std::make_shared<Signal::EventSignal>(eventType, static_cast<uint8_t>(note & 0xFF), kVelocity, 0));
}

void ArpegiatorModule::subscribe()
{
    subscribeWhileAlive("get_module_info", &ArpegiatorModule::onGetModuleInfo);
    subscribeWhileAlive("set_param", &ArpegiatorModule::onSetParam);
}

void ArpegiatorModule::onGetModuleInfo(const nlohmann::json& data)
{
    if (!isAddressedTo(data, getName())) {
        return;
    }
    // Replies with the live values under the same keys that onSetParam accepts.
    dispatcher->send(
        moduleInfoReply(getName(), {{"timeInterval", timeInterval->value}, {"noteSequence", noteSequence->value}}));
}

void ArpegiatorModule::onSetParam(const nlohmann::json& data)
{
    if (!isAddressedTo(data, getName())) {
        return;
    }
    // "noteSequence" sorts first, so it is applied before a bad "timeInterval"
    // throws. The current step and sounding note carry on.
    forEachMember(data, "parameters", [this](const std::string& key, const nlohmann::json& value) {
        if (key == "timeInterval") {
            timeInterval->value = readNumberOrBoolean(value);
        } else if (key == "noteSequence") {
            noteSequence->value = readNoteList(value);
        }
    });
}

void ArpegiatorModule::accept(IVisitor& visitor)
{
    visitor.visit(*this, kType);
}

namespace {
const ModuleRegistrar registrar(kType, createModule<ArpegiatorModule>);
} // namespace

} // namespace Engine::Module
