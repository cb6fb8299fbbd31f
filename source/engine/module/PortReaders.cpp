#include "engine/module/PortReaders.hpp"

#include <memory>

#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/ControlSignal.hpp"

namespace Engine::Module {

std::vector<double> takeAudioBlock(Port::InputPort& input, std::size_t frames)
{
    std::vector<double> block;
    if (const auto audio = std::dynamic_pointer_cast<Signal::AudioSignal>(input.receive())) {
        block = audio->getSamples();
    }
    block.resize(frames, 0.0);
    return block;
}

std::vector<double> takeControlValues(Port::InputPort& input)
{
    if (const auto control = std::dynamic_pointer_cast<Signal::ControlSignal>(input.receive())) {
        return control->getValues();
    }
    return {};
}

} // namespace Engine::Module
