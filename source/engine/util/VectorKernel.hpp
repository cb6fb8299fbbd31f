#pragma once

// Marks a loop-heavy function to be built for wider vector units as well as
// for the baseline; the best version the processor has is picked when the
// program starts. The versions give the same results bit for bit: each one
// does the same operations in the same order, and the build forbids fusing a
// multiplication and an addition into one rounding (-ffp-contract=off).

// Defining QV_BASELINE_KERNELS builds the baseline alone, to check it on a
// processor that would pick a wider version.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(QV_BASELINE_KERNELS)
#define QV_VECTOR_KERNEL __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define QV_VECTOR_KERNEL
#endif
