/*
 * Drives an EventEmitter through a clock the fixture controls and checks the notes it sends. It
 * alternates NoteOn and NoteOff once per Time period, with note 60 and velocity 100 by default.
 * useModule installs the clock and an output tap on a module. processAt sets the clock in
 * milliseconds, runs one processing pass and returns what the tap caught, and param edits an int
 * parameter in place.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/module/EventEmitter.hpp"
#include "engine/module/ModuleTestHarness.hpp"
#include "engine/module/Param.hpp"
#include "engine/signal/EventType.hpp"

namespace {

using Engine::Module::EventEmitter;
using Engine::Module::Param;
using Engine::Signal::EventType::NoteOff;
using Engine::Signal::EventType::NoteOn;
using ModuleTest::Note;

// Nanoseconds in a millisecond: the clock the emitter reads returns `now` in nanoseconds, while
// the tests speak in milliseconds.
constexpr int64_t kMillisecond = 1000000;

class EventEmitterTest : public ::testing::Test {
protected:
    void SetUp() override { useModule(std::make_shared<EventEmitter>("event_emitter_1")); }

    void useModule(std::shared_ptr<EventEmitter> module)
    {
        // The clock lambda reads `now` through `this`, so it must be set on each new module, and
        // the tap is rebuilt to listen to the new module's output.
        emitter = std::move(module);
        emitter->setClock([this] {
            return now;
        });
        tap = std::make_unique<ModuleTest::EventTap>(*emitter, "Event Emitter Output");
    }

    std::vector<Note> processAt(int64_t at)
    {
        now = at * kMillisecond;
        AudioContext context;
        emitter->process(context);
        return tap->take();
    }

    int& param(const char* name) { return std::dynamic_pointer_cast<Param<int>>(emitter->getParam(name))->value; }

    int64_t now = 0;
    std::shared_ptr<EventEmitter> emitter;
    std::unique_ptr<ModuleTest::EventTap> tap;
};

TEST_F(EventEmitterTest, AlternatesNoteOnAndNoteOffEveryPeriod)
{
    std::vector<std::pair<int64_t, Note>> sent;
    // Polls every 100 ms from 5000 to 8000: the first pass at 5000 sends a NoteOn, and with the
    // default Time the changes fall 1000 ms apart.
    for (int64_t at = 5000; at <= 8000; at += 100) {
        for (const Note& note : processAt(at)) {
            sent.emplace_back(at, note);
        }
    }
    const std::vector<std::pair<int64_t, Note>> expected{{5000, {NoteOn, 60, 100}},
                                                         {6000, {NoteOff, 60, 100}},
                                                         {7000, {NoteOn, 60, 100}},
                                                         {8000, {NoteOff, 60, 100}}};
    EXPECT_EQ(sent, expected);
}

TEST_F(EventEmitterTest, APeriodOfZeroOrLessSendsAtEveryProcessing)
{
    for (const int period : {0, -3}) {
        SCOPED_TRACE(period);
        // SetUp is called again so each period starts from a fresh emitter whose first pass sends
        // a NoteOn.
        SetUp();
        param("Time") = period;
        EXPECT_EQ(processAt(100), (std::vector<Note>{{NoteOn, 60, 100}}));
        // Same instant as before: with a non-positive period no time need pass, so the second call
        // at 100 still sends the NoteOff.
        EXPECT_EQ(processAt(100), (std::vector<Note>{{NoteOff, 60, 100}}));
        EXPECT_EQ(processAt(101), (std::vector<Note>{{NoteOn, 60, 100}}));
    }
}

TEST_F(EventEmitterTest, TheIntervalIsCountedIn64Bits)
{
    param("Time") = 5; // 5e9 ns would wrap in 32 bits
    // The first pass at 1000 ms sends the NoteOn, the NoteOff is due 5000 ms later at 6000, and
    // one millisecond early nothing is sent.
    processAt(1000);
    EXPECT_TRUE(processAt(5999).empty());
    EXPECT_EQ(processAt(6000), (std::vector<Note>{{NoteOff, 60, 100}}));
}

TEST_F(EventEmitterTest, TheNoteIsSentAsItsLowByte)
{
    // 300 is 0x12C; its low byte 0x2C is 44.
    param("Note") = 300;
    EXPECT_EQ(processAt(1000), (std::vector<Note>{{NoteOn, 44, 100}}));
}

TEST_F(EventEmitterTest, ACloneMadeAfterANoteOnSendsANoteOffNext)
{
    processAt(1000);
    // The clone is made after the NoteOn at 1000 and replaces the fixture's module; it sends
    // nothing half a period later and the NoteOff at 2000, so it carries on where the original
    // stood.
    useModule(std::shared_ptr<EventEmitter>(dynamic_cast<EventEmitter*>(emitter->clone())));
    EXPECT_TRUE(processAt(1500).empty());
    EXPECT_EQ(processAt(2000), (std::vector<Note>{{NoteOff, 60, 100}}));
}

} // namespace
