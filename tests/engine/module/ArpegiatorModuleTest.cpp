/*
 * Drives an arpeggiator module with a clock the test sets, and checks which notes it sends and how
 * it takes parameters by message. The fixture binds the module's clock to the member now and sets
 * now before each process call. It then takes everything the event tap on the output port
 * collected, so each call yields exactly the notes of that pass. The message fixture builds the
 * module through a message loop and checks set_param and get_module_info against the default
 * interval of 500 and the default sequence 60, 64, 67.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/module/ArpegiatorModule.hpp"
#include "engine/module/ModuleTestHarness.hpp"
#include "engine/module/Param.hpp"
#include "engine/signal/EventType.hpp"

namespace {

using Engine::Module::ArpegiatorModule;
using Engine::Module::Param;
using Engine::Signal::EventType::NoteOff;
using Engine::Signal::EventType::NoteOn;
using ModuleTest::json;
using ModuleTest::Note;

// Clock units per millisecond: processAt multiplies milliseconds by this, so the module's clock
// reads in nanoseconds.
constexpr int64_t kMillisecond = 1000000;

// An arpeggiator on a clock that the test moves.
class ArpegiatorModuleTest : public ::testing::Test {
protected:
    void SetUp() override { useModule(std::make_shared<ArpegiatorModule>("arpegiator_1")); }

    // Must run again whenever the module is replaced, because the clock binding and the tap both
    // belong to one module; the lambda captures this, so the clock reads the fixture's now at each
    // call.
    void useModule(std::shared_ptr<ArpegiatorModule> module)
    {
        arpegiator = std::move(module);
        arpegiator->setClock([this] {
            return now;
        });
        tap = std::make_unique<ModuleTest::EventTap>(*arpegiator, "Arpeggiator Output");
    }

    // Processes once at `at` milliseconds and returns what was sent.
    std::vector<Note> processAt(int64_t at)
    {
        now = at * kMillisecond;
        AudioContext context;
        arpegiator->process(context);
        return tap->take();
    }

    // These return references into the live parameters, so assigning through them changes what the
    // next process call uses.
    float& interval() { return std::dynamic_pointer_cast<Param<float>>(arpegiator->getParam("tint"))->value; }
    std::vector<int>& sequence()
    {
        return std::dynamic_pointer_cast<Param<std::vector<int>>>(arpegiator->getParam("noteseq"))->value;
    }

    int64_t now = 0;
    std::shared_ptr<ArpegiatorModule> arpegiator;
    std::unique_ptr<ModuleTest::EventTap> tap;
};

// The first pass at 1000 only starts the clock. A step falls once 500 ms have passed since the
// last one: it sends the previous note off and the next note on, wrapping from 67 back to 60. At
// 4000, 1500 ms late, only one step is sent and the next is due at 4500, so a late step restarts
// the count from the time it was processed rather than catching up.
TEST_F(ArpegiatorModuleTest, StepsThroughTheSequenceEveryInterval)
{
    using Events = std::vector<Note>;
    struct Case {
        int64_t at; // ms
        Events sent;
    };
    const Case cases[] = {
        {1000, {}},
        {1100, {}},
        {1400, {}},
        {1500, {{NoteOn, 60, 100}}},
        {1600, {}},
        {2000, {{NoteOff, 60, 100}, {NoteOn, 64, 100}}},
        {2400, {}},
        {2500, {{NoteOff, 64, 100}, {NoteOn, 67, 100}}},
        {4000, {{NoteOff, 67, 100}, {NoteOn, 60, 100}}}, // late: one step only
        {4400, {}},
        {4500, {{NoteOff, 60, 100}, {NoteOn, 64, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(processAt(c.at), c.sent);
    }
}

TEST_F(ArpegiatorModuleTest, AnIntervalOfZeroOrLessStepsAtEveryProcessingAfterTheFirst)
{
    // SetUp is called again so each value starts from a fresh module, clock and tap; the first
    // pass still only starts the clock, the second steps even at the same time, and the third
    // sends NoteOff and NoteOn.
    for (const float tint : {0.0F, -5.0F}) {
        SCOPED_TRACE(tint);
        SetUp();
        interval() = tint;
        EXPECT_TRUE(processAt(10).empty());
        EXPECT_EQ(processAt(10), (std::vector<Note>{{NoteOn, 60, 100}}));
        EXPECT_EQ(processAt(11).size(), 2U);
    }
}

// At 1500 a step falls with nothing to send, yet the clock resets there, so the note added
// afterwards comes at 2000 and not 1900, with no NoteOff since nothing was on.
TEST_F(ArpegiatorModuleTest, AnEmptySequenceSendsNothingAndKeepsTheClockMoving)
{
    sequence().clear();
    processAt(1000);
    EXPECT_TRUE(processAt(1500).empty());
    sequence() = {50};
    EXPECT_TRUE(processAt(1900).empty());
    EXPECT_EQ(processAt(2000), (std::vector<Note>{{NoteOn, 50, 100}}));
}

TEST_F(ArpegiatorModuleTest, NotesAreSentAsTheirLowByte)
{
    // 300 is 256 + 44, so only its low 8 bits reach the NoteOn.
    sequence() = {300};
    processAt(1000);
    EXPECT_EQ(processAt(1500), (std::vector<Note>{{NoteOn, 44, 100}}));
}

TEST_F(ArpegiatorModuleTest, ACloneCarriesOnFromTheSameStep)
{
    processAt(1000);
    processAt(1500);
    // The clone is rewired to the fixture clock and a new tap; its NoteOff 60 at 2000 shows it
    // keeps both the step position and the time of the last step.
    useModule(std::shared_ptr<ArpegiatorModule>(dynamic_cast<ArpegiatorModule*>(arpegiator->clone())));
    EXPECT_EQ(processAt(2000), (std::vector<Note>{{NoteOff, 60, 100}, {NoteOn, 64, 100}}));
}

class ArpegiatorModuleMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = loop.create("arpegiator");
        arpegiator = std::dynamic_pointer_cast<ArpegiatorModule>(module);
        ASSERT_NE(arpegiator, nullptr);
    }

    bool setParams(const json& parameters)
    {
        return loop.deliver("set_param", {{"module_name", arpegiator->getName()}, {"parameters", parameters}});
    }

    float interval() { return std::dynamic_pointer_cast<Param<float>>(arpegiator->getParam("tint"))->value; }
    std::vector<int> sequence()
    {
        return std::dynamic_pointer_cast<Param<std::vector<int>>>(arpegiator->getParam("noteseq"))->value;
    }

    ModuleTest::MessageLoop loop;
    std::shared_ptr<Engine::Module::IModule> module;
    std::shared_ptr<ArpegiatorModule> arpegiator;
};

TEST_F(ArpegiatorModuleMessageTest, SetParamTakesTheIntervalAndTheSequence)
{
    // Values are converted: 73.9 is truncated to 73, and true becomes 1 in the sequence and 1.0 as
    // the interval.
    ASSERT_TRUE(setParams({{"timeInterval", 250}, {"noteSequence", {72, 73.9, true}}}));
    EXPECT_EQ(interval(), 250.0F);
    EXPECT_EQ(sequence(), (std::vector<int>{72, 73, 1}));
    ASSERT_TRUE(setParams({{"timeInterval", true}}));
    EXPECT_EQ(interval(), 1.0F);
}

TEST_F(ArpegiatorModuleMessageTest, SetParamAppliesMembersUpToATypeError)
{
    // The sequence member is applied before the bad interval throws, and the interval keeps its
    // default of 500; a sequence that is not an array, or that holds a string, throws without
    // changing the stored sequence.
    EXPECT_THROW(setParams({{"noteSequence", {72}}, {"timeInterval", "fast"}}), json::type_error);
    EXPECT_EQ(sequence(), std::vector<int>{72});
    EXPECT_EQ(interval(), 500.0F);
    EXPECT_THROW(setParams({{"noteSequence", 72}}), json::type_error);
    EXPECT_THROW(setParams({{"noteSequence", {60, "E"}}}), json::type_error);
    EXPECT_EQ(sequence(), std::vector<int>{72});
}

TEST_F(ArpegiatorModuleMessageTest, GetModuleInfoReportsIntervalAndSequence)
{
    // A matching module name yields exactly one reply holding the defaults, with the interval as a
    // float.
    ASSERT_TRUE(loop.deliver("get_module_info", {{"module_name", arpegiator->getName()}}));
    ASSERT_EQ(loop.replies.sent.size(), 1U);
    EXPECT_EQ(loop.replies.sent[0],
              json({{"type", "module_info"},
                    {"module_name", arpegiator->getName()},
                    {"parameters", {{"timeInterval", 500.0}, {"noteSequence", {60, 64, 67}}}}}));
}

} // namespace
