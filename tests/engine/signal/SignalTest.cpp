/*
 * Checks the three signal classes. Each reports a fixed type code: Audio 1, Control 2, Event 3.
 * signalTypeName names those codes and calls any other code "Unknown". An audio signal hands out
 * copies of its samples, and an event stores its note and velocity in its first two data bytes.
 */
#include <gtest/gtest.h>

#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/ControlSignal.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/SignalType.hpp"

namespace {

using namespace Engine::Signal;

TEST(SignalTest, EachClassCarriesItsTypeCode)
{
    EXPECT_EQ(AudioSignal({0.5}, 1).getType(), 1);
    EXPECT_EQ(ControlSignal({0.5}).getType(), 2);
    EXPECT_EQ(EventSignal(EventType::NoteOn, 60, 100).getType(), 3);
}

TEST(SignalTest, TypeCodesAreNamedForReports)
{
    const std::pair<int, const char*> cases[]
        = {{1, "Audio"}, {2, "Control"}, {3, "Event"}, {0, "Unknown"}, {4, "Unknown"}, {-1, "Unknown"}};
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(signalTypeName(code), text) << code;
    }
}

TEST(SignalTest, AudioSignalHandsOutCopiesOfItsSamples)
{
    const AudioSignal signal({0.25, -0.5, 1.0}, 3);
    auto samples = signal.getSamples();
    samples[0] = 9.0;
    // Changing the returned vector leaves the signal's samples as they were, so getSamples returns
    // a copy.
    EXPECT_EQ(signal.getSamples(), (std::vector<double>{0.25, -0.5, 1.0}));
    EXPECT_EQ(signal.getSampleCount(), 3u);
}

TEST(SignalTest, ControlSignalKeepsOneValuePerFrame)
{
    const ControlSignal signal({0.0, 0.5, 1.0});
    EXPECT_EQ(signal.getValues(), (std::vector<double>{0.0, 0.5, 1.0}));
}

TEST(SignalTest, EventDataHoldsNoteThenVelocityInAdjacentBytes)
{
    const EventSignal on(EventType::NoteOn, 69, 127, 5);
    const EventSignal off(EventType::NoteOff, 0, 0);
    const uint8_t* data = on.getData();
    EXPECT_EQ(data[0], 69);
    EXPECT_EQ(data[1], 127);
    // NoteOn reports event type 0 and NoteOff reports 1.
    EXPECT_EQ(on.getEventType(), 0);
    EXPECT_EQ(off.getEventType(), 1);
    // A zero note and a zero velocity are stored as given.
    EXPECT_EQ(off.getData()[0], 0);
    EXPECT_EQ(off.getData()[1], 0);
}

} // namespace
