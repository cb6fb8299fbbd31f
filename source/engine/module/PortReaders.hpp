#pragma once

// How the voice modules take their one signal per block from an input port.
// The signal taken is held for the block and read in place, never copied.

#include <cstddef>
#include <memory>

#include "engine/port/InputPort.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/ControlSignal.hpp"

namespace Engine::Module {

// The oldest queued signal when it is audio, else an empty pointer; a signal
// of another kind is dropped.
std::shared_ptr<const Signal::AudioSignal> takeAudio(Port::InputPort& input);

// The oldest queued signal when it is a control signal, else an empty
// pointer; a signal of another kind is dropped.
std::shared_ptr<const Signal::ControlSignal> takeControl(Port::InputPort& input);

// The `frames` samples a module reads from `audio`: its own samples when it
// has that many, otherwise those it has copied to `fallback` and padded with
// zeros there (all zeros without a signal). `fallback` holds `frames` values.
const double* samplesToRead(const Signal::AudioSignal* audio, std::size_t frames, double* fallback);

} // namespace Engine::Module
