/*
 * Keeps the vector unit the kernels run on: the processor's widest, found on first use, until
 * limitVectorUnit picks another the processor has.
 */
#include "engine/util/VectorKernel.hpp"

namespace Engine::Util {

namespace {

VectorUnit& unitInUse()
{
    static VectorUnit unit = widestVectorUnit();
    return unit;
}

} // namespace

VectorUnit widestVectorUnit()
{
#if QV_WIDE_VECTOR_UNITS
    // Probed once; a processor with neither level runs the two-lane baseline.
    static const VectorUnit unit = __builtin_cpu_supports("x86-64-v4")
        ? VectorUnit::Widest
        : (__builtin_cpu_supports("x86-64-v3") ? VectorUnit::Wide : VectorUnit::Baseline);
    return unit;
#else
    return VectorUnit::Baseline;
#endif
}

VectorUnit vectorUnit()
{
    return unitInUse();
}

bool limitVectorUnit(VectorUnit unit)
{
    // The enumerators run narrowest to widest, so a larger int is a wider unit.
    if (static_cast<int>(unit) > static_cast<int>(widestVectorUnit())) {
        return false;
    }
    unitInUse() = unit;
    return true;
}

} // namespace Engine::Util
