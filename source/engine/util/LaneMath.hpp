#pragma once

// The functions the DSP kernels need, written once over the lane type (a
// double or Util::Lanes), so that a voice's samples are the same in a lane
// of many as alone, and plain scalar code can take the same values. Each is
// accurate to a few units in the last place over its whole range: polynomials
// on an exactly reduced argument, with only additions, multiplications and
// bit operations.

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/util/VectorKernel.hpp"

namespace Engine::Util {

namespace LaneMathDetail {

constexpr double kRoundingShift = 6755399441055744.0; // 1.5 * 2^52

// 1 / (2k + 1)! with alternating signs, k = 1 ..: sin x = x (1 + x^2 (c1 + x^2 (c2 + ...))).
constexpr std::array<double, 11> kSine{-1.0 / 6.0,
                                       1.0 / 120.0,
                                       -1.0 / 5040.0,
                                       1.0 / 362880.0,
                                       -1.0 / 39916800.0,
                                       1.0 / 6227020800.0,
                                       -1.0 / 1307674368000.0,
                                       1.0 / 355687428096000.0,
                                       -1.0 / 121645100408832000.0,
                                       1.0 / 51090942171709440000.0,
                                       -1.0 / 25852016738884976640000.0};

// 1 / (2k)! with alternating signs, k = 1 ..: cos x = 1 + x^2 (c1 + x^2 (c2 + ...)).
constexpr std::array<double, 8> kCosine{-1.0 / 2.0,           1.0 / 24.0,
                                        -1.0 / 720.0,         1.0 / 40320.0,
                                        -1.0 / 3628800.0,     1.0 / 479001600.0,
                                        -1.0 / 87178291200.0, 1.0 / 20922789888000.0};
// Within an eighth of a turn the sine's terms from x^17 on stay below half a
// unit in the last place.
constexpr std::size_t kEighthSineTerms = 7;

// 1 / k!, k = 2 ..: exp r - 1 = r + r^2 (c2 + r (c3 + ...)).
constexpr std::array<double, 12> kExponential{1.0 / 2.0,       1.0 / 6.0,        1.0 / 24.0,        1.0 / 120.0,
                                              1.0 / 720.0,     1.0 / 5040.0,     1.0 / 40320.0,     1.0 / 362880.0,
                                              1.0 / 3628800.0, 1.0 / 39916800.0, 1.0 / 479001600.0, 1.0 / 6227020800.0};

constexpr double kTwoPi = 6.283185307179586;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kInverseLn2 = 1.4426950408889634;
// ln 2 in two parts; the first has its low 21 bits zero, so k * kLn2High is
// exact for the k that occur here.
constexpr double kLn2High = 6.93147180369123816490e-01;
constexpr double kLn2Low = 1.90821492927058770002e-10;

// The polynomial with the first `Count` of these coefficients (the constant
// first) at x, as its even and its odd terms in x^2, two chains of half the
// length that run side by side.
template <std::size_t Count, typename Lane, std::size_t Size>
[[gnu::always_inline]] inline Lane polynomial(const std::array<double, Size>& coefficients, const Lane& x)
{
    static_assert(Count >= 2 && Count <= Size);
    const Lane x2 = x * x;
    constexpr std::size_t kLastEven = (Count - 1) / 2 * 2;
    constexpr std::size_t kLastOdd = (Count - 2) / 2 * 2 + 1;
    Lane even = coefficients[kLastEven];
    for (std::size_t k = kLastEven; k >= 2; k -= 2) {
        even = even * x2 + coefficients[k - 2];
    }
    Lane odd = coefficients[kLastOdd];
    for (std::size_t k = kLastOdd; k >= 3; k -= 2) {
        odd = odd * x2 + coefficients[k - 2];
    }
    return even + x * odd;
}

// sin(2 pi r) for r within [-1/4, 1/4] of a turn.
template <typename Lane> [[gnu::always_inline]] inline Lane sineOfQuarter(const Lane& r)
{
    const Lane x = r * kTwoPi;
    const Lane x2 = x * x;
    return x + x * (x2 * polynomial<kSine.size()>(kSine, x2));
}

// exp(r) - 1 for r within [-ln 2 / 2, ln 2 / 2].
template <typename Lane> [[gnu::always_inline]] inline Lane exponentialOfHalf(const Lane& r)
{
    return r + r * (r * polynomial<kExponential.size()>(kExponential, r));
}

// 2^k for an integral k within [-1022, 1023].
template <typename Lane> [[gnu::always_inline]] inline Lane powerOfTwo(const Lane& k)
{
    using Bits = LaneBitsOf<Lane>;
    const Bits integer = sameBits<Bits>(k + kRoundingShift) - sameBits<Bits>(Lane(kRoundingShift));
    return sameBits<Lane>((integer + 1023) << 52);
}

} // namespace LaneMathDetail

// The nearest integer to each lane (ties to even), for magnitudes below 2^51.
template <typename Lane> [[gnu::always_inline]] inline Lane nearestInteger(const Lane& x)
{
    return (x + LaneMathDetail::kRoundingShift) - LaneMathDetail::kRoundingShift;
}

// The largest integer not above each lane.
template <typename Lane> [[gnu::always_inline]] inline Lane integerBelow(const Lane& x)
{
    constexpr double kAllIntegral = 4503599627370496.0; // 2^52: every double from here on is an integer
    const Lane nearest = nearestInteger(x);
    const Lane below = nearest - select(nearest > x, Lane(1.0), Lane(0.0));
    return select(magnitude(x) < kAllIntegral, below, x);
}

// sin(2 pi t) of t in turns, for |t| below 2^51. The turn is reduced exactly:
// t less its nearest integer is exact, and so is folding it into a quarter.
template <typename Lane> [[gnu::always_inline]] inline Lane sineOfTurns(const Lane& t)
{
    const Lane q = t - nearestInteger(t);
    const Lane folded = select(q > 0.25, 0.5 - q, q);
    return LaneMathDetail::sineOfQuarter(select(q < -0.25, -0.5 - q, folded));
}

template <typename Lane> struct SineAndCosine {
    Lane sine;
    Lane cosine;
};

// sin(2 pi t) and cos(2 pi t) of t within [-1/8, 1/8] of a turn, from one
// square: there neither needs a reduction, and the cosine stays above 0.7.
template <typename Lane> [[gnu::always_inline]] inline SineAndCosine<Lane> sineAndCosineOfEighth(const Lane& t)
{
    using namespace LaneMathDetail;
    const Lane x = t * kTwoPi;
    const Lane x2 = x * x;
    return {x + x * (x2 * polynomial<kEighthSineTerms>(kSine, x2)), 1.0 + x2 * polynomial<kCosine.size()>(kCosine, x2)};
}

// 2^x, for x within [-1022, 1023].
template <typename Lane> [[gnu::always_inline]] inline Lane powerOfTwo(const Lane& x)
{
    const Lane k = nearestInteger(x);
    const Lane r = (x - k) * LaneMathDetail::kLn2;
    return LaneMathDetail::powerOfTwo(k) * (LaneMathDetail::exponentialOfHalf(r) + 1.0);
}

// exp(y) - 1 for y within [0, 700], accurate near 0 as well.
template <typename Lane> [[gnu::always_inline]] inline Lane exponentialLessOne(const Lane& y)
{
    using namespace LaneMathDetail;
    const Lane k = nearestInteger(y * kInverseLn2);
    const Lane r = (y - k * kLn2High) - k * kLn2Low;
    const Lane scale = LaneMathDetail::powerOfTwo(k);
    return scale * exponentialOfHalf(r) + (scale - 1.0);
}

// The hyperbolic tangent, odd: (e^2a - 1) / (e^2a + 1) of a = |x|, whose
// value is 1 in doubles from a = 19.1 on. NaN stays NaN.
template <typename Lane> [[gnu::always_inline]] inline Lane hyperbolicTangent(const Lane& x)
{
    constexpr double kSaturated = 20.0;
    const Lane a = magnitude(x);
    const Lane e = exponentialLessOne(select(a > kSaturated, Lane(kSaturated), a) * 2.0);
    const Lane sign = sameBits<Lane>(sameBits<LaneBitsOf<Lane>>(x) ^ sameBits<LaneBitsOf<Lane>>(a));
    return sameBits<Lane>(sameBits<LaneBitsOf<Lane>>(e / (e + 2.0)) | sameBits<LaneBitsOf<Lane>>(sign));
}

} // namespace Engine::Util
