#pragma once

#include <cstddef>
#include <vector>

#include "engine/signal/ISignal.hpp"

namespace Engine::Signal {

// One control value per frame of a block.
class ControlSignal : public ISignal {
public:
    explicit ControlSignal(std::vector<double> values);

    const std::vector<double>& getValues() const;

    // For the module that made the signal, while nothing else holds it
    // (BlockRecycler): `count` values to fill in place.
    double* rewrite(size_t count);

private:
    std::vector<double> values;
};

} // namespace Engine::Signal
