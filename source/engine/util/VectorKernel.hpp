#pragma once

// The lane type the DSP kernels are written over, and the vector unit they run
// on. A kernel is written once over Lanes<N>, N voices side by side. Every
// operation on Lanes<N> is that operation on each lane, so a lane's results
// are those of the same code on a double (the free functions below take a
// plain double too, for scalar code that must give the same values), up to
// the roundings that a fused multiply-add saves where the unit has one.
//
// N is the width of the machine's vector unit, chosen once when the program
// starts (vectorUnit) for the whole kernel set: onVectorUnit runs a kernel
// built for that unit with Lanes of its width.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// Defining QV_BASELINE_KERNELS builds the baseline alone, to check it on a
// processor that would pick a wider unit.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(QV_BASELINE_KERNELS)
#define QV_WIDE_VECTOR_UNITS 1
#else
#define QV_WIDE_VECTOR_UNITS 0
#endif

namespace Engine::Util {

template <std::size_t N> struct Lanes;

// Each lane all ones where a comparison holds, zeros elsewhere.
template <std::size_t N> struct LaneMask {
    typedef std::int64_t Bits __attribute__((vector_size(N * sizeof(double))));
    Bits bits;

    [[gnu::always_inline]] friend LaneMask operator&(const LaneMask& a, const LaneMask& b) { return {a.bits & b.bits}; }
    [[gnu::always_inline]] friend LaneMask operator|(const LaneMask& a, const LaneMask& b) { return {a.bits | b.bits}; }
    [[gnu::always_inline]] friend LaneMask operator~(const LaneMask& a) { return {~a.bits}; }
};

// N doubles used as one number.
template <std::size_t N> struct Lanes {
    typedef double Values __attribute__((vector_size(N * sizeof(double))));
    // The same at any address, for loads and stores of a block's lanes.
    struct [[gnu::packed, gnu::may_alias]] Unaligned { Values values; };
    using Mask = LaneMask<N>;
    using Bits = typename Mask::Bits;
    typedef std::uint64_t Unsigned __attribute__((vector_size(N * sizeof(double))));
    Values values;

    Lanes() = default;
    // Every lane the same value, so that a double mixes with lanes as in scalar code.
    [[gnu::always_inline]] Lanes(double value) : values(Values{} + value) {}
    [[gnu::always_inline]] explicit Lanes(const Values& v) : values(v) {}

    // One lane, through memory: GCC takes a dependent vector type for its
    // element type until the template is instantiated.
    [[gnu::always_inline]] double operator[](std::size_t lane) const
    {
        double value;
        std::memcpy(&value, reinterpret_cast<const char*>(&values) + lane * sizeof(double), sizeof value);
        return value;
    }

    [[gnu::always_inline]] friend Lanes operator+(const Lanes& a, const Lanes& b) { return Lanes(a.values + b.values); }
    [[gnu::always_inline]] friend Lanes operator-(const Lanes& a, const Lanes& b) { return Lanes(a.values - b.values); }
    [[gnu::always_inline]] friend Lanes operator*(const Lanes& a, const Lanes& b) { return Lanes(a.values * b.values); }
    [[gnu::always_inline]] friend Lanes operator/(const Lanes& a, const Lanes& b) { return Lanes(a.values / b.values); }
    [[gnu::always_inline]] friend Lanes operator-(const Lanes& a) { return Lanes(-a.values); }
    [[gnu::always_inline]] Lanes& operator+=(const Lanes& b) { return *this = *this + b; }

    [[gnu::always_inline]] friend Mask operator<(const Lanes& a, const Lanes& b) { return masked(a.values < b.values); }
    [[gnu::always_inline]] friend Mask operator<=(const Lanes& a, const Lanes& b)
    {
        return masked(a.values <= b.values);
    }
    [[gnu::always_inline]] friend Mask operator>(const Lanes& a, const Lanes& b) { return masked(a.values > b.values); }
    [[gnu::always_inline]] friend Mask operator>=(const Lanes& a, const Lanes& b)
    {
        return masked(a.values >= b.values);
    }
    [[gnu::always_inline]] friend Mask operator==(const Lanes& a, const Lanes& b)
    {
        return masked(a.values == b.values);
    }
    [[gnu::always_inline]] friend Mask operator!=(const Lanes& a, const Lanes& b)
    {
        return masked(a.values != b.values);
    }

private:
    // Held in a vector register: GCC 12 otherwise splits a combination of
    // comparisons (a & b of two of them) lane by lane on 512-bit vectors.
    [[gnu::always_inline]] static Mask masked(Bits bits)
    {
        asm("" : "+v"(bits));
        return {bits};
    }
};

namespace VectorKernelDetail {

template <typename T> struct IsLanes : std::false_type {
};
template <std::size_t N> struct IsLanes<Lanes<N>> : std::true_type {
};

// The vector a value of lanes holds, or the vector itself.
template <typename T> [[gnu::always_inline]] inline auto vectorIn(const T& value)
{
    if constexpr (IsLanes<T>::value) {
        return value.values;
    } else {
        return value;
    }
}

} // namespace VectorKernelDetail

// The same bits as another type of the same size. Vectors (and lanes) are
// cast as vectors, which keeps them in vector registers: through memory, GCC
// 12 splits a 256-bit value into halves whose reload stalls. (std::bit_cast
// of a vector upsets the undefined-behaviour sanitizer.)
template <typename To, typename From> [[gnu::always_inline]] inline To sameBits(const From& from)
{
    static_assert(sizeof(To) == sizeof(From));
    if constexpr (std::is_arithmetic_v<From>) {
        To to;
        std::memcpy(&to, &from, sizeof to);
        return to;
    } else if constexpr (VectorKernelDetail::IsLanes<To>::value) {
        return To(reinterpret_cast<typename To::Values>(VectorKernelDetail::vectorIn(from)));
    } else {
        return reinterpret_cast<To>(VectorKernelDetail::vectorIn(from));
    }
}

// How many lanes a value of type Lane holds.
template <typename Lane> constexpr std::size_t kLanesIn = sizeof(Lane) / sizeof(double);

// The bits of a lane value: a double's as one std::uint64_t.
template <typename Lane> struct LaneBitsFor {
    using Type = typename Lane::Bits;
};
template <> struct LaneBitsFor<double> {
    using Type = std::uint64_t;
};
template <typename Lane> using LaneBitsOf = typename LaneBitsFor<Lane>::Type;

// `then` in the lanes where `mask` is set, `otherwise` elsewhere.
[[gnu::always_inline]] inline double select(bool mask, double then, double otherwise)
{
    return mask ? then : otherwise;
}
template <std::size_t N>
[[gnu::always_inline]] inline Lanes<N> select(const LaneMask<N>& mask, const Lanes<N>& then, const Lanes<N>& otherwise)
{
    using Bits = typename LaneMask<N>::Bits;
    return sameBits<Lanes<N>>((mask.bits & sameBits<Bits>(then)) | (~mask.bits & sameBits<Bits>(otherwise)));
}

namespace VectorKernelDetail {

// The lanes from `First` on of a vector, as many as `I` counts.
template <std::size_t First, typename Vector, std::size_t... I>
[[gnu::always_inline]] inline auto lanesFrom(const Vector& vector, std::index_sequence<I...>)
{
    return __builtin_shufflevector(vector, vector, (First + I)...);
}

} // namespace VectorKernelDetail

// Whether any lane of a mask is set: the halves or-ed together down to one
// lane, in vector registers throughout.
[[gnu::always_inline]] inline bool anyLane(bool mask)
{
    return mask;
}
template <std::size_t N> [[gnu::always_inline]] inline bool anyLane(const LaneMask<N>& mask)
{
    if constexpr (N == 1) {
        std::int64_t lane;
        std::memcpy(&lane, &mask.bits, sizeof lane);
        return lane != 0;
    } else {
        constexpr std::size_t kHalf = N / 2;
        const auto low = VectorKernelDetail::lanesFrom<0>(mask.bits, std::make_index_sequence<kHalf>{});
        const auto high = VectorKernelDetail::lanesFrom<kHalf>(mask.bits, std::make_index_sequence<kHalf>{});
        return anyLane(LaneMask<kHalf>{low | high});
    }
}

// The smallest lane of values that hold no NaN: the halves folded together
// down to one lane, in vector registers throughout.
template <std::size_t N> [[gnu::always_inline]] inline double smallestLane(const Lanes<N>& values)
{
    if constexpr (N == 1) {
        return values[0];
    } else {
        constexpr std::size_t kHalf = N / 2;
        const auto low = VectorKernelDetail::lanesFrom<0>(values.values, std::make_index_sequence<kHalf>{});
        const auto high = VectorKernelDetail::lanesFrom<kHalf>(values.values, std::make_index_sequence<kHalf>{});
        return smallestLane(Lanes<kHalf>(low < high ? low : high));
    }
}

// Each lane's magnitude (its sign cleared, NaN included). A lone double
// takes std::fabs, which clears the same bit without the trip through an
// integer register that GCC makes of the mask.
template <typename Lane> [[gnu::always_inline]] inline Lane magnitude(const Lane& values)
{
    if constexpr (std::is_same_v<Lane, double>) {
        return std::fabs(values);
    } else {
        constexpr std::uint64_t kMagnitude = 0x7FFF'FFFF'FFFF'FFFF;
        return sameBits<Lane>(sameBits<LaneBitsOf<Lane>>(values) & kMagnitude);
    }
}

// Subnormal values become +0, as zeros of either sign do; NaN and
// infinities pass unchanged.
template <typename Lane> [[gnu::always_inline]] inline Lane flushSubnormals(const Lane& values)
{
    constexpr double kSmallestNormal = 2.2250738585072014e-308;
    return select(magnitude(values) < kSmallestNormal, Lane(0.0), values);
}

// The lanes starting at `values`, at any address: read and written as one
// vector, never through memory of its own.
template <typename Lane> [[gnu::always_inline]] inline Lane loadLanes(const double* values)
{
    return Lane(reinterpret_cast<const typename Lane::Unaligned*>(values)->values);
}
template <typename Lane> [[gnu::always_inline]] inline void storeLanes(double* values, const Lane& lanes)
{
    reinterpret_cast<typename Lane::Unaligned*>(values)->values = lanes.values;
}

enum class VectorUnit { Baseline, Wide, Widest };

// The unit the kernels run on: the widest the processor has, found once,
// unless limitVectorUnit chose a narrower one.
VectorUnit vectorUnit();
// The widest unit the processor has.
VectorUnit widestVectorUnit();
// Runs the kernels of `unit` from now on, where the processor has it; false,
// changing nothing, where it does not. For the benchmarks and tests, which
// measure and check a narrower unit's kernels on a wider machine: not called
// while a kernel runs.
bool limitVectorUnit(VectorUnit unit);

#if QV_WIDE_VECTOR_UNITS
template <typename Kernel> __attribute__((target("arch=x86-64-v4"))) void onWidestUnit(Kernel& kernel)
{
    kernel.template operator()<Lanes<8>>();
}
template <typename Kernel> __attribute__((target("arch=x86-64-v3"))) void onWideUnit(Kernel& kernel)
{
    kernel.template operator()<Lanes<4>>();
}
#endif

template <typename Kernel> void onBaselineUnit(Kernel& kernel)
{
    kernel.template operator()<Lanes<2>>();
}

// Calls `kernel.template operator()<Lanes<N>>()`, built for the processor's
// vector unit with N its width. Everything the kernel calls must be inlined
// into it (always_inline), so that it is built for that unit too.
template <typename Kernel> void onVectorUnit(Kernel&& kernel)
{
#if QV_WIDE_VECTOR_UNITS
    switch (vectorUnit()) {
    case VectorUnit::Widest:
        onWidestUnit(kernel);
        return;
    case VectorUnit::Wide:
        onWideUnit(kernel);
        return;
    case VectorUnit::Baseline:
        break;
    }
#endif
    onBaselineUnit(kernel);
}

} // namespace Engine::Util
