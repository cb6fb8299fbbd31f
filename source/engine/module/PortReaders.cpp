/*
 * Takes one signal from an input port as audio or control, and chooses what a module reads a block
 * of audio from: the signal's own samples, or a zero-padded fallback buffer.
 */
#include "engine/module/PortReaders.hpp"

#include <algorithm>

namespace Engine::Module {

std::shared_ptr<const Signal::AudioSignal> takeAudio(Port::InputPort& input)
{
    return std::dynamic_pointer_cast<const Signal::AudioSignal>(input.receive());
}

std::shared_ptr<const Signal::ControlSignal> takeControl(Port::InputPort& input)
{
    return std::dynamic_pointer_cast<const Signal::ControlSignal>(input.receive());
}

const double* samplesToRead(const Signal::AudioSignal* audio, std::size_t frames, double* fallback)
{
    const std::size_t available = audio ? audio->view().size() : 0;
    if (available >= frames) {
        return audio->view().data();
    }
    if (available > 0) {
        std::copy_n(audio->view().data(), available, fallback);
    }
    // Example: a 64-sample signal read for a 128-frame block copies 64 samples into fallback and
    // zeros the other 64. A longer signal is read in place, and only its first `frames` samples
    // are used.
    std::fill(fallback + available, fallback + frames, 0.0);
    return fallback;
}

} // namespace Engine::Module
