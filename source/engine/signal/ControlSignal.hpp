#pragma once

#include <vector>

#include "engine/signal/ISignal.hpp"

namespace Engine::Signal {

// One control value per frame of a block.
class ControlSignal : public ISignal {
public:
    explicit ControlSignal(std::vector<double> values);

    const std::vector<double>& getValues() const;

private:
    std::vector<double> values;
};

} // namespace Engine::Signal
