#pragma once

#include <optional>
#include <string_view>

namespace Engine::Module {

// Instrument files and messages name the values "sine", "square", "triangle",
// "sawtooth" and "noise"; exports write the integer.
enum class WaveformType : int {
    Sine = 0,
    Square = 1,
    Triangle = 2,
    Sawtooth = 3,
    Noise = 4,
};

// The waveform a file or message names; none for any other text.
inline std::optional<WaveformType> waveformNamed(std::string_view text)
{
    if (text == "sine") {
        return WaveformType::Sine;
    }
    if (text == "square") {
        return WaveformType::Square;
    }
    if (text == "triangle") {
        return WaveformType::Triangle;
    }
    if (text == "sawtooth") {
        return WaveformType::Sawtooth;
    }
    if (text == "noise") {
        return WaveformType::Noise;
    }
    return std::nullopt;
}

} // namespace Engine::Module
