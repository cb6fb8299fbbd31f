#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>

#include "engine/util/VectorKernel.hpp"
#include "support/VectorUnitChoice.hpp"

namespace {

namespace Util = Engine::Util;
using Util::VectorUnit;

// Puts back the unit in use when a test ends.
class VectorKernelTest : public ::testing::Test {
protected:
    void TearDown() override { Util::limitVectorUnit(before); }

    const VectorUnit before = Util::vectorUnit();
};

size_t widthOfTheKernelRun()
{
    size_t width = 0;
    Util::onVectorUnit([&]<typename Lane>() {
        width = Util::kLanesIn<Lane>;
    });
    return width;
}

// Each unit this processor has, once chosen, runs the kernels built for it,
// with Lanes as wide as its registers.
TEST_F(VectorKernelTest, AChosenUnitRunsTheKernelsBuiltForIt)
{
    struct Case {
        VectorUnit unit;
        size_t width;
    };
    for (const Case& unit : {Case{VectorUnit::Baseline, 2}, Case{VectorUnit::Wide, 4}, Case{VectorUnit::Widest, 8}}) {
        if (static_cast<int>(unit.unit) > static_cast<int>(Util::widestVectorUnit())) {
            EXPECT_FALSE(Util::limitVectorUnit(unit.unit));
            continue;
        }
        ASSERT_TRUE(Util::limitVectorUnit(unit.unit));
        EXPECT_EQ(Util::vectorUnit(), unit.unit);
        EXPECT_EQ(widthOfTheKernelRun(), unit.width) << TestSupport::vectorUnitName(unit.unit);
    }
}

// A unit the processor lacks is refused and changes nothing.
TEST_F(VectorKernelTest, AUnitTheProcessorLacksIsRefused)
{
    if (Util::widestVectorUnit() == VectorUnit::Widest) {
        GTEST_SKIP() << "this processor has every unit";
    }
    const VectorUnit inUse = Util::vectorUnit();
    EXPECT_FALSE(Util::limitVectorUnit(VectorUnit::Widest));
    EXPECT_EQ(Util::vectorUnit(), inUse);
}

// The unit the environment names is the one the process started on.
TEST_F(VectorKernelTest, TheUnitNamedInTheEnvironmentIsInUse)
{
    const char* name = std::getenv(TestSupport::kVectorUnitVariable);
    if (name == nullptr || *name == '\0') {
        EXPECT_EQ(before, Util::widestVectorUnit());
        return;
    }
    const auto named = TestSupport::vectorUnitNamed(name);
    ASSERT_TRUE(named.has_value()) << name;
    EXPECT_EQ(before, *named);
}

TEST(VectorUnitChoiceTest, NamesAndUnitsMatch)
{
    for (const VectorUnit unit : {VectorUnit::Baseline, VectorUnit::Wide, VectorUnit::Widest}) {
        EXPECT_EQ(TestSupport::vectorUnitNamed(TestSupport::vectorUnitName(unit)), unit);
    }
    EXPECT_FALSE(TestSupport::vectorUnitNamed("avx").has_value());
    EXPECT_FALSE(TestSupport::vectorUnitNamed("").has_value());
}

} // namespace
