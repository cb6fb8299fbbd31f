#include "common/ProcessEndGate.hpp"

namespace Common {

namespace {

std::mutex& gate()
{
    static std::mutex instance;
    return instance;
}

} // namespace

ProcessEndGate::Pass ProcessEndGate::enter()
{
    return Pass(gate());
}

void ProcessEndGate::closeForEnd()
{
    // Never unlocked: the process ends with the gate closed.
    gate().lock();
}

} // namespace Common
