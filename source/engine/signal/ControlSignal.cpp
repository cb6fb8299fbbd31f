/*
 * A control block of one value per frame, set at construction or refilled in place through
 * rewrite.
 */
#include "engine/signal/ControlSignal.hpp"

#include <utility>

#include "engine/signal/SignalType.hpp"

namespace Engine::Signal {

ControlSignal::ControlSignal(std::vector<double> values) : ISignal(SignalType::Control), values(std::move(values)) {}

const std::vector<double>& ControlSignal::getValues() const
{
    return values;
}

double* ControlSignal::rewrite(size_t count)
{
    // There is no separate count here; the vector's size is the count.
    values.resize(count);
    return values.data();
}

} // namespace Engine::Signal
