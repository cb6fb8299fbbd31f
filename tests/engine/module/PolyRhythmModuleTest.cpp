/*
 * Checks the poly_rhythm module, both as the factory makes it and as built directly. It tests the
 * one line its creation prints to stderr, its type key, and its BPM and BeatsPerCycle defaults of
 * 120 and 4. It also checks that a hundred process passes send nothing on its event output.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/module/ModuleFactory.hpp"
#include "engine/module/ModuleTestHarness.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/PolyRhythmModule.hpp"

namespace {

using Engine::Module::Param;
using Engine::Module::PolyRhythmModule;

TEST(PolyRhythmModuleTest, CreationPrintsOneLine)
{
    testing::internal::CaptureStderr();
    const auto module = ModuleFactory::getInstance().create("poly_rhythm", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[PolyRhythmModule] Created '" + module->getName() + "' \u2014 120 BPM, 4 beats/cycle\n");
    EXPECT_EQ(module->getType(), "poly_rhythm");
}

TEST(PolyRhythmModuleTest, HoldsItsParametersAndNeverSendsAnEvent)
{
    testing::internal::CaptureStderr();
    PolyRhythmModule module("poly_rhythm_1");
    // The constructor's line is captured and dropped so it stays out of the test output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::dynamic_pointer_cast<Param<float>>(module.getParam("BPM"))->value, 120.0F);
    EXPECT_EQ(std::dynamic_pointer_cast<Param<unsigned>>(module.getParam("BeatsPerCycle"))->value, 4U);
    ModuleTest::EventTap tap(module, "PolyRhythm Event Output");
    AudioContext context;
    for (int i = 0; i < 100; ++i) {
        module.process(context);
    }
    // Both the tap and the port's last signal are checked: the tap took no event and the port was
    // never given one.
    EXPECT_TRUE(tap.take().empty());
    EXPECT_EQ(module.getOutputPort("PolyRhythm Event Output")->getLastSignal(), nullptr);
}

} // namespace
