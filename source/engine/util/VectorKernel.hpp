#pragma once

// Marks a loop-heavy function to be built for wider vector units as well as
// for the baseline; the best version the processor has is picked when the
// program starts. The versions give the same results bit for bit: each one
// does the same operations in the same order, and the build forbids fusing a
// multiplication and an addition into one rounding (-ffp-contract=off).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Defining QV_BASELINE_KERNELS builds the baseline alone, to check it on a
// processor that would pick a wider version.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(QV_BASELINE_KERNELS)
#define QV_VECTOR_KERNEL __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define QV_VECTOR_KERNEL
#endif

namespace Engine::Util {

// Eight doubles handled as one value (the compiler's vector extension), for
// kernel loops that the compiler would not turn into vector code on its own.
// Every operation on it is that operation on each lane, so a lane's results
// are those of the same scalar code. Kept out of function signatures, whose
// calling convention would then depend on the processor. GCC builds a
// selection on one comparison as vector code, but splits one on a
// combination of comparisons (a nested ?:, && or ||) lane by lane.
using LaneVector = double __attribute__((vector_size(8 * sizeof(double))));
constexpr std::size_t kLaneVectorWidth = sizeof(LaneVector) / sizeof(double);

// The bits of a LaneVector's lanes, as what a comparison of two gives.
using LaneBits = std::uint64_t __attribute__((vector_size(sizeof(LaneVector))));

// The same bits as another type of the same size: a lane vector's as
// LaneBits, a double's as std::uint64_t. (std::bit_cast of a vector upsets
// the undefined-behaviour sanitizer.)
template <typename To, typename From> [[gnu::always_inline]] inline To sameBits(const From& from)
{
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

// The bits of a lane value: a double's as one std::uint64_t, a LaneVector's
// as LaneBits.
template <typename Lane> using LaneBitsOf = std::conditional_t<std::is_same_v<Lane, double>, std::uint64_t, LaneBits>;

// All ones in each lane where `test` holds, zeros elsewhere: a comparison of
// doubles gives a bool, one of lane values each lane's bits.
[[gnu::always_inline]] inline std::uint64_t allOnesWhere(bool test)
{
    return test ? ~std::uint64_t{0} : 0;
}
template <typename Test> [[gnu::always_inline]] inline LaneBits allOnesWhere(const Test& test)
{
    return sameBits<LaneBits>(test);
}

// The bits of each lane's magnitude: its sign cleared, NaN included.
template <typename Lane> [[gnu::always_inline]] inline LaneBitsOf<Lane> magnitudeBits(const Lane& values)
{
    constexpr std::uint64_t kMagnitude = 0x7FFF'FFFF'FFFF'FFFF;
    return sameBits<LaneBitsOf<Lane>>(values) & kMagnitude;
}

// Each lane's magnitude, of the bits magnitudeBits gives. A lone double
// takes std::fabs, which clears the same bit without the trip through an
// integer register that GCC makes of the mask.
template <typename Lane> [[gnu::always_inline]] inline Lane magnitudes(const Lane& values)
{
    if constexpr (std::is_same_v<Lane, double>) {
        return std::fabs(values);
    } else {
        return sameBits<Lane>(magnitudeBits(values));
    }
}

// Each lane's largest magnitude so far, NaN passed over. The largest of a set
// of magnitudes is the same value whatever order they are taken in.
template <typename Lane> [[gnu::always_inline]] inline void keepPeak(Lane& peak, const Lane& sample)
{
    const Lane magnitude = magnitudes(sample);
    peak = magnitude > peak ? magnitude : peak;
}

// Whether any lane of a lane value's bits is set (a comparison's result, or
// LaneBits); a std::uint64_t is one lane.
template <typename Bits> [[gnu::always_inline]] inline bool anyLane(const Bits& bits)
{
    if constexpr (sizeof(Bits) == sizeof(std::uint64_t)) {
        return bits != 0;
    } else {
        std::uint64_t any = 0;
        for (std::size_t lane = 0; lane < kLaneVectorWidth; ++lane) {
            any |= static_cast<std::uint64_t>(bits[lane]);
        }
        return any != 0;
    }
}

} // namespace Engine::Util
