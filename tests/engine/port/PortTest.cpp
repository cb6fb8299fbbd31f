/*
 * Checks that ports keep their name and type code. An input port queues pushed signals oldest
 * first and gives null once the queue is empty. An output port's send records the signal as the
 * last one and pushes it to each linked input whose type matches the signal. Each connect call
 * adds a link, so a repeated link delivers the signal twice. Two helpers build a one-value audio
 * block and an audio input port for the tests.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/port/Connection.hpp"
#include "engine/port/InputPort.hpp"
#include "engine/port/OutputPort.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/SignalType.hpp"

namespace {

using Engine::Port::Connection;
using Engine::Port::InputPort;
using Engine::Port::OutputPort;
using Engine::Signal::AudioSignal;
using Engine::Signal::EventSignal;
using Engine::Signal::ISignal;
namespace SignalType = Engine::Signal::SignalType;

std::shared_ptr<ISignal> audioBlock(double value)
{
    return std::make_shared<AudioSignal>(std::vector<double>{value}, 1);
}

std::shared_ptr<InputPort> audioInput(const std::string& name = "in")
{
    return std::make_shared<InputPort>(name, SignalType::Audio);
}

TEST(PortTest, PortsKeepNameAndTypeCode)
{
    const OutputPort port("Instrument Audio Output", SignalType::Audio);
    EXPECT_EQ(port.getName(), "Instrument Audio Output");
    // Type code 1 is the one signalTypeName reports as "Audio".
    EXPECT_EQ(port.getType(), 1);
}

TEST(PortTest, ReceiveOnEmptyQueueGivesNothingAndLeavesItEmpty)
{
    auto input = audioInput();
    // A second receive on the empty queue shows that an empty receive neither fails nor changes
    // the queue.
    EXPECT_EQ(input->receive(), nullptr);
    EXPECT_EQ(input->receive(), nullptr);
    const auto signal = audioBlock(1.0);
    input->push(signal);
    // receive hands back the very pointer that was pushed.
    EXPECT_EQ(input->receive(), signal);
    EXPECT_EQ(input->receive(), nullptr);
}

TEST(PortTest, UntakenSignalsAccumulateOldestFirst)
{
    auto input = audioInput();
    std::vector<std::shared_ptr<ISignal>> sent;
    // A hundred pushes with no receive in between show the queue grows without dropping its oldest
    // entries.
    for (int i = 0; i < 100; ++i) {
        sent.push_back(audioBlock(i));
        input->push(sent.back());
    }
    for (const auto& expected : sent) {
        EXPECT_EQ(input->receive(), expected);
    }
    EXPECT_EQ(input->receive(), nullptr);
}

TEST(PortTest, PushDoesNotLookAtTheSignalType)
{
    auto input = audioInput();
    // An event signal pushed straight into an audio input still comes out, so any type matching
    // happens in send and not in push.
    const auto event = std::make_shared<EventSignal>(Engine::Signal::EventType::NoteOn, 60, 90);
    input->push(event);
    EXPECT_EQ(input->receive(), event);
}

TEST(PortTest, SendWithoutLinksOnlyReplacesLastSignal)
{
    OutputPort output("out", SignalType::Audio);
    // Before the first send there is no last signal.
    EXPECT_EQ(output.getLastSignal(), nullptr);
    const auto first = audioBlock(1.0);
    const auto second = audioBlock(2.0);
    output.send(first);
    EXPECT_EQ(output.getLastSignal(), first);
    output.send(second);
    EXPECT_EQ(output.getLastSignal(), second);
}

TEST(PortTest, SendReachesOnlyInputsOfTheSignalsType)
{
    OutputPort output("out", SignalType::Audio);
    auto audioIn = audioInput();
    auto eventIn = std::make_shared<InputPort>("events", SignalType::Event);
    auto controlIn = std::make_shared<InputPort>("cv", SignalType::Control);
    // The links are made out of type order, so the audio input is neither the first nor the last
    // link.
    output.connect(eventIn);
    output.connect(audioIn);
    output.connect(controlIn);

    const auto signal = audioBlock(0.5);
    output.send(signal);

    EXPECT_EQ(audioIn->receive(), signal);
    // The event and control inputs get nothing because their type differs from the audio signal's.
    EXPECT_EQ(eventIn->receive(), nullptr);
    EXPECT_EQ(controlIn->receive(), nullptr);
    EXPECT_EQ(output.getLastSignal(), signal);
}

TEST(PortTest, OneSignalObjectIsSharedByEveryReceiver)
{
    OutputPort output("out", SignalType::Audio);
    auto first = audioInput("a");
    auto second = audioInput("b");
    output.connect(first);
    output.connect(second);

    // The block is built inline, so the receivers and the output can only be compared with each
    // other, and equal pointers show they share one object.
    output.send(audioBlock(0.5));

    const auto inFirst = first->receive();
    EXPECT_EQ(inFirst, second->receive());
    EXPECT_EQ(inFirst, output.getLastSignal());
}

TEST(PortTest, AnInputLinkedTwiceReceivesEachSignalTwice)
{
    OutputPort output("out", SignalType::Audio);
    auto input = audioInput();
    output.connect(input);
    // connect accepts the same input again and adds a second link.
    output.connect(input);

    const auto signal = audioBlock(0.5);
    output.send(signal);

    EXPECT_EQ(input->receive(), signal);
    EXPECT_EQ(input->receive(), signal);
    // Exactly two deliveries, one per link, and then the queue is empty.
    EXPECT_EQ(input->receive(), nullptr);
}

TEST(PortTest, ConnectionNamesBothEnds)
{
    auto output = std::make_shared<OutputPort>("out", SignalType::Audio);
    auto input = audioInput();
    // The connection keeps the shared pointers it was given for both ends.
    const Connection connection(output, input);
    EXPECT_EQ(connection.getSource(), output);
    EXPECT_EQ(connection.getDestination(), input);
}

} // namespace
