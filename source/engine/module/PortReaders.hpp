#pragma once

// How the voice modules take their one signal per block from an input port.

#include <cstddef>
#include <vector>

#include "engine/port/InputPort.hpp"

namespace Engine::Module {

// The samples of the oldest queued signal, cut or padded with zeros to
// `frames`; `frames` zeros when none is queued or it is not audio (it is
// dropped either way).
std::vector<double> takeAudioBlock(Port::InputPort& input, std::size_t frames);

// The values of the oldest queued signal when it is a control signal, else an
// empty list (a signal of another kind is dropped).
std::vector<double> takeControlValues(Port::InputPort& input);

} // namespace Engine::Module
