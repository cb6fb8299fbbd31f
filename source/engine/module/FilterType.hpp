#pragma once

#include <optional>
#include <string_view>

namespace Engine::Module {

// Instrument files and messages name the values "lowpass", "highpass" and
// "bandpass"; exports write the integer.
enum class FilterType : int {
    LowPass = 0,
    HighPass = 1,
    BandPass = 2,
};

// The filter type a file or message names; none for any other text.
inline std::optional<FilterType> filterTypeNamed(std::string_view text)
{
    if (text == "lowpass") {
        return FilterType::LowPass;
    }
    if (text == "highpass") {
        return FilterType::HighPass;
    }
    if (text == "bandpass") {
        return FilterType::BandPass;
    }
    return std::nullopt;
}

} // namespace Engine::Module
