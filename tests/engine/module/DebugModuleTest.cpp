/*
 * Checks that the debug module takes one signal from its input per pass and prints each sample of
 * an audio block with its index. It prints nothing for control or event signals, and its clone
 * shares the input port.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/module/DebugModule.hpp"
#include "engine/module/ModuleTestHarness.hpp"
#include "engine/signal/ControlSignal.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"

namespace {

using Engine::Module::DebugModule;

// Captures standard output around one process call with a default context.
std::string printedBy(DebugModule& debug)
{
    testing::internal::CaptureStdout();
    AudioContext context;
    debug.process(context);
    return testing::internal::GetCapturedStdout();
}

TEST(DebugModuleTest, PrintsEverySampleOfAnAudioBlock)
{
    DebugModule debug("debug_1");
    ModuleTest::pushAudio(debug, "Debug Input", {0.5, -0.25, 1.0 / 3.0});
    // Samples print with the stream's default six significant digits, as 1/3 shows.
    EXPECT_EQ(printedBy(debug),
              "DebugModule Sample [0]: 0.5\nDebugModule Sample [1]: -0.25\nDebugModule Sample [2]: 0.333333\n");
    EXPECT_EQ(printedBy(debug), "") << "the block was taken";
}

TEST(DebugModuleTest, OtherSignalsAreTakenAndPrintNothing)
{
    DebugModule debug("debug_1");
    ModuleTest::pushControl(debug, "Debug Input", {1.0});
    debug.getInputPort("Debug Input")
        ->push(std::make_shared<Engine::Signal::EventSignal>(Engine::Signal::EventType::NoteOn, 60, 100));
    ModuleTest::pushAudio(debug, "Debug Input", {0.5});
    EXPECT_EQ(printedBy(debug), "");
    // One signal is taken per pass, so the audio block queued third prints only on the third pass.
    EXPECT_EQ(printedBy(debug), "");
    EXPECT_EQ(printedBy(debug), "DebugModule Sample [0]: 0.5\n");
}

TEST(DebugModuleTest, ACloneSharesTheInput)
{
    DebugModule debug("debug_1");
    const std::unique_ptr<Engine::Module::IModule> copy(debug.clone());
    EXPECT_EQ(copy->getInputPort("Debug Input"), debug.getInputPort("Debug Input"));
    EXPECT_TRUE(debug.getOutputs().empty());
}

} // namespace
