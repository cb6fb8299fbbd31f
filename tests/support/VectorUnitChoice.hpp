#pragma once

// The vector unit that a test or benchmark process runs the kernels on, named
// in QV_VECTOR_UNIT ("sse2", "avx2" or "avx512"); the widest the processor
// has when it is unset. A unit the processor lacks, or a name of none, is
// refused with a line on stderr.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "engine/util/VectorKernel.hpp"

namespace TestSupport {

constexpr const char* kVectorUnitVariable = "QV_VECTOR_UNIT";

inline std::optional<Engine::Util::VectorUnit> vectorUnitNamed(std::string_view name)
{
    using Engine::Util::VectorUnit;
    if (name == "sse2") {
        return VectorUnit::Baseline;
    }
    if (name == "avx2") {
        return VectorUnit::Wide;
    }
    if (name == "avx512") {
        return VectorUnit::Widest;
    }
    return std::nullopt;
}

inline const char* vectorUnitName(Engine::Util::VectorUnit unit)
{
    switch (unit) {
    case Engine::Util::VectorUnit::Baseline:
        return "sse2";
    case Engine::Util::VectorUnit::Wide:
        return "avx2";
    case Engine::Util::VectorUnit::Widest:
        return "avx512";
    }
    return "unknown";
}

// The unit named in the environment, or the widest there is when none is;
// false, with the reason printed, when the named unit cannot be used.
inline bool useVectorUnitFromEnvironment()
{
    const char* name = std::getenv(kVectorUnitVariable);
    if (name == nullptr || *name == '\0') {
        return true;
    }
    const auto unit = vectorUnitNamed(name);
    if (!unit) {
        std::fprintf(stderr, "%s names no vector unit (sse2, avx2 or avx512)\n", kVectorUnitVariable);
        return false;
    }
    if (!Engine::Util::limitVectorUnit(*unit)) {
        std::fprintf(stderr, "%s=%s: this processor has no such vector unit\n", kVectorUnitVariable,
                     vectorUnitName(*unit));
        return false;
    }
    return true;
}

} // namespace TestSupport
