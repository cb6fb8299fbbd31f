/*
 * Checks the lane math in three ways. Each scalar function is compared with a long double
 * reference over a dense grid, with extra arguments clustered around chosen points, and the worst
 * relative error must stay within a few units in the last place. Fixed cases cover signed zero,
 * NaN, saturation and rounding down. One generic kernel runs on each lane type the processor's
 * vector units offer, and checks that every lane agrees with the scalar function given that lane's
 * value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "engine/util/LaneMath.hpp"
#include "engine/util/VectorKernel.hpp"
#include "support/RoundingTolerance.hpp"

namespace {

namespace Util = Engine::Util;

// Two pi is held in long double, so the references do not take on the rounding of a double
// constant.
constexpr long double kTwoPi = 6.283185307179586476925286766559L;

// The references reduce the turn exactly in long double before the sine, so
// that they are accurate where the value is small.
long double sineOfTurnsReference(double t)
{
    long double q = t - std::rint(static_cast<long double>(t));
    // q is t less its nearest integer, so it lies in [-0.5, 0.5]. Folding about a quarter turn
    // keeps the sine unchanged: for t = 1.3, q = 0.3 becomes 0.2, and sin(2π·0.2) equals
    // sin(2π·0.3).
    if (q > 0.25L) {
        q = 0.5L - q;
    } else if (q < -0.25L) {
        q = -0.5L - q;
    }
    return std::sin(kTwoPi * q);
}

struct AccuracyCase {
    const char* name;
    std::function<double(double)> function;
    std::function<long double(double)> reference;
    std::vector<double> arguments;
};

// Evenly spread over [from, to], with the values next to each point of
// interest.
std::vector<double> arguments(double from, double to, std::vector<double> special = {})
{
    // This gives 200000 equal steps from `from` towards `to`.
    constexpr int kCount = 200001;
    std::vector<double> values;
    for (int i = 0; i < kCount; ++i) {
        values.push_back(from + (to - from) * i / (kCount - 1));
    }
    for (const double point : special) {
        double below = point;
        double above = point;
        // For each special point this adds the 64 nearest doubles on each side and the points at
        // offsets ±2^-i for i from 0 to 63, so 256 extra values per point.
        for (int i = 0; i < 64; ++i) {
            below = std::nextafter(below, -1e300);
            above = std::nextafter(above, 1e300);
            values.insert(values.end(), {below, above, point - std::ldexp(1.0, -i), point + std::ldexp(1.0, -i)});
        }
    }
    return values;
}

TEST(LaneMathTest, EachFunctionIsAccurateOverItsWholeRange)
{
    // A few units in the last place; the sound needs 1e-7.
    constexpr double kRelativeError = 1e-15;
    constexpr double kSmallestNormal = std::numeric_limits<double>::min();
    const AccuracyCase cases[] = {
        {"sine of turns", Util::sineOfTurns<double>, sineOfTurnsReference,
         arguments(-3.0, 3.0, {0.0, 0.25, 0.5, 1.0, -0.25, -0.5, 1e-300})},
        {"sine of an eighth",
         [](double t) {
             return Util::sineAndCosineOfEighth(t).sine;
         },
         [](double t) {
             return std::sin(kTwoPi * t);
         },
         arguments(-0.125, 0.125)},
        {"cosine of an eighth",
         [](double t) {
             return Util::sineAndCosineOfEighth(t).cosine;
         },
         [](double t) {
             return std::cos(kTwoPi * t);
         },
         arguments(-0.125, 0.125)},
        {"power of two", Util::powerOfTwo<double>,
         [](double x) {
             return std::exp2(static_cast<long double>(x));
         },
         arguments(-60.0, 60.0, {0.0, 0.5, -0.5})},
        {"exponential less one", Util::exponentialLessOne<double>,
         [](double x) {
             return std::expm1(static_cast<long double>(x));
         },
         arguments(0.0, 700.0, {0.0, 0.3465})},
        {"hyperbolic tangent", Util::hyperbolicTangent<double>,
         [](double x) {
             return std::tanh(static_cast<long double>(x));
         },
         arguments(-30.0, 30.0, {0.0, 1e-300, 19.0, 20.0, -20.0})},
    };
    for (const AccuracyCase& c : cases) {
        SCOPED_TRACE(c.name);
        double worst = 0.0;
        double worstAt = 0.0;
        for (const double x : c.arguments) {
            const long double exact = c.reference(x);
            const long double error = std::fabs(static_cast<long double>(c.function(x)) - exact);
            // Below the smallest normal double no result has more precision
            // than the subnormal spacing.
            const long double scale = std::max(std::fabs(exact), static_cast<long double>(kSmallestNormal));
            const double relative = static_cast<double>(error / scale);
            if (relative > worst) {
                worst = relative;
                worstAt = x;
            }
        }
        // The failure message gives the argument that had the worst error.
        EXPECT_LE(worst, kRelativeError) << "at " << worstAt;
    }
}

TEST(LaneMathTest, TheOddFunctionsKeepTheSignOfZeroAndNaNStaysNaN)
{
    EXPECT_TRUE(std::signbit(Util::hyperbolicTangent(-0.0)));
    // A large negative argument saturates to exactly -1.
    EXPECT_EQ(Util::hyperbolicTangent(-1e9), -1.0);
    EXPECT_TRUE(std::isnan(Util::hyperbolicTangent(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(Util::sineOfTurns(std::numeric_limits<double>::quiet_NaN())));
    // integerBelow rounds towards minus infinity, so -0.5 gives -1 where truncation would give 0,
    // and 1e300 is already a whole number.
    EXPECT_EQ(Util::integerBelow(-0.5), -1.0);
    EXPECT_EQ(Util::integerBelow(2.0), 2.0);
    EXPECT_EQ(Util::integerBelow(1e300), 1e300);
}

// Each lane of Lanes gives what the same function gives a double, up to the
// roundings a fused multiply-add saves, on every vector unit the processor
// has.
TEST(LaneMathTest, LanesSideBySideGiveWhatEachLaneGivesAlone)
{
    const std::vector<double> values{-25.0, -3.7, -0.5, -1e-300, -0.0, 0.0,  1e-12,
                                     0.124, 0.25, 0.49, 0.75,    1.5,  19.5, 700.0};
    // The generic lambda is instantiated once for each lane type that the dispatch calls below
    // supply.
    const auto kernel = [&]<typename Lane>() __attribute__((always_inline))
    {
        constexpr size_t kWidth = Util::kLanesIn<Lane>;
        // The window slides by one value at a time, so each value is tested in every lane position
        // it can reach.
        for (size_t first = 0; first + kWidth <= values.size(); ++first) {
            const Lane x = Util::loadLanes<Lane>(&values[first]);
            const Lane results[] = {Util::sineOfTurns(x),       Util::sineAndCosineOfEighth(x).cosine,
                                    Util::powerOfTwo(x / 16.0), Util::hyperbolicTangent(x),
                                    Util::integerBelow(x),      Util::select(x < 0.25, Util::magnitude(x), x * 2.0)};
            for (size_t lane = 0; lane < kWidth; ++lane) {
                const double v = values[first + lane];
                const double expected[] = {Util::sineOfTurns(v),       Util::sineAndCosineOfEighth(v).cosine,
                                           Util::powerOfTwo(v / 16.0), Util::hyperbolicTangent(v),
                                           Util::integerBelow(v),      v < 0.25 ? std::fabs(v) : v * 2.0};
                for (size_t k = 0; k < std::size(expected); ++k) {
                    // agreeUpToRounding allows the small differences that a fused multiply-add can
                    // make.
                    EXPECT_TRUE(TestSupport::agreeUpToRounding(results[k][lane], expected[k]))
                        << "function " << k << " of " << v << ": " << results[k][lane] << " instead of " << expected[k];
                }
            }
            // Only 700.0 exceeds 600 and it is the last value, so anyLane is true only for the
            // window that ends at the last element.
            EXPECT_EQ(Util::anyLane(x > 600.0), first + kWidth == values.size());
        }
    };
    Util::onBaselineUnit(kernel);
#if QV_WIDE_VECTOR_UNITS
    // The wide units run only when they are compiled in and the processor reports more than the
    // baseline, and the widest only when it reports Widest.
    if (Util::vectorUnit() != Util::VectorUnit::Baseline) {
        Util::onWideUnit(kernel);
    }
    if (Util::vectorUnit() == Util::VectorUnit::Widest) {
        Util::onWidestUnit(kernel);
    }
#endif
}

} // namespace
