#pragma once

// A source of note events: every "Time" whole seconds of wall-clock time it
// sends one event for the note "Note", alternately a note-on and a note-off.
// The first processing fires at once; at most one event per processing, and
// late events are not made up. No messages, and not visited by the export.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/module/BaseModule.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/util/SteadyClock.hpp"

namespace Engine::Module {

class EventEmitter : public BaseModule, public Parameters {
public:
    explicit EventEmitter(std::string moduleName);

    IModule* clone() const override { return new EventEmitter(*this); }
    void process(AudioContext& context) override;
    void accept(IVisitor&) override {}

    // The steady clock unless replaced; copies keep the clock they were made with.
    void setClock(Util::Clock newClock) { clock = std::move(newClock); }

private:
    std::shared_ptr<Param<int>> period; // whole seconds between events
    std::shared_ptr<Param<int>> eventNote; // MIDI note of every event
    int64_t lastEventTime = 0; // clock nanoseconds; 0 until first processed
    bool noteIsOn = false;
    Util::Clock clock = Util::steadyClockNanoseconds;
};

} // namespace Engine::Module
