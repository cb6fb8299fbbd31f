/*
 * Sends alternating note-on and note-off events on a wall-clock schedule measured in nanoseconds
 * from the module's clock, reading the period and note again on each processing.
 */
#include "engine/module/EventEmitter.hpp"

#include <utility>

#include "engine/module/ModuleRegistrar.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Module {

namespace {

constexpr uint8_t kVelocity = 100;
constexpr int64_t kNanosecondsPerSecond = 1000000000;

} // namespace

EventEmitter::EventEmitter(std::string moduleName)
    : period(std::make_shared<Param<int>>("Time", 1))
    , eventNote(std::make_shared<Param<int>>("Note", 60))
{
    params = {period, eventNote};
    name = std::move(moduleName);
    outputs.push_back(std::make_shared<Port::OutputPort>("Event Emitter Output", Signal::SignalType::Event));
}

void EventEmitter::process(AudioContext&)
{
    const int64_t now = clock();
    const int64_t interval = static_cast<int64_t>(period->value) * kNanosecondsPerSecond;
    // Back-dating by one interval makes the first processing fire. For example, with Time 2 and
    // now at 5e9 ns, the last event becomes 3e9 and the difference equals the interval.
    if (lastEventTime == 0) {
        lastEventTime = now - interval;
    }
    if (now - lastEventTime < interval) {
        return;
    }
    const int eventType = noteIsOn ? Signal::EventType::NoteOff : Signal::EventType::NoteOn;
    outputs.front()->send(
        std::make_shared<Signal::EventSignal>(eventType, static_cast<uint8_t>(eventNote->value & 0xFF), kVelocity, 0));
    // Set to now rather than to the last event plus the interval, so a late processing delays
    // later events instead of catching up.
    lastEventTime = now;
    noteIsOn = !noteIsOn;
}

namespace {
const ModuleRegistrar registrar("event_emitter", createModule<EventEmitter>);
} // namespace

} // namespace Engine::Module
