#include "engine/util/VectorKernel.hpp"

namespace Engine::Util {

VectorUnit vectorUnit()
{
#if QV_WIDE_VECTOR_UNITS
    static const VectorUnit unit = __builtin_cpu_supports("x86-64-v4")
        ? VectorUnit::Widest
        : (__builtin_cpu_supports("x86-64-v3") ? VectorUnit::Wide : VectorUnit::Baseline);
    return unit;
#else
    return VectorUnit::Baseline;
#endif
}

} // namespace Engine::Util
