#pragma once

// Marks a loop-heavy function to be built for wider vector units as well as
// for the baseline; the best version the processor has is picked when the
// program starts. The versions give the same results bit for bit: each one
// does the same operations in the same order, and the build forbids fusing a
// multiplication and an addition into one rounding (-ffp-contract=off).

#include <cstddef>
#include <cstdint>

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

} // namespace Engine::Util
