#pragma once

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

// The parameter descriptors of a preset: what the instrument screen shows for
// one parameter of one engine module, with the parameter's current value.

namespace GUI::V3 {

struct PresetSelectParameter {
    std::string name; // caption; the key when the preset gives none
    std::string key; // the parameter's key within its module
    int x = 0;
    int y = 0;
    std::vector<std::string> options;
    std::string value; // the selected option

    bool operator==(const PresetSelectParameter&) const = default;
};

struct PresetKnobParameter {
    std::string name;
    std::string key;
    int x = 0;
    int y = 0;
    double min = 0.0;
    double max = 1.0;
    double defaultValue = 0.0;
    double value = 0.0;

    bool operator==(const PresetKnobParameter&) const = default;
};

// The four values are fractions; the ADSR editor shows them multiplied by 100.
struct PresetADSRParameter {
    std::string name;
    std::string key;
    int x = 0;
    int y = 0;
    double attack = 0.0;
    double decay = 0.0;
    double sustain = 0.0;
    double release = 0.0;

    bool operator==(const PresetADSRParameter&) const = default;
};

// Index 0 stands for a descriptor of a missing or unknown type: kept in its
// module's list but neither shown nor saved.
using PresetParameter = std::variant<std::monostate, PresetSelectParameter, PresetKnobParameter, PresetADSRParameter>;

// The parameter's key; empty for the index-0 alternative.
inline const std::string& parameterKey(const PresetParameter& parameter)
{
    static const std::string noKey;
    return std::visit(
        [](const auto& descriptor) -> const std::string& {
            if constexpr (std::is_same_v<std::decay_t<decltype(descriptor)>, std::monostate>) {
                return noKey;
            } else {
                return descriptor.key;
            }
        },
        parameter);
}

} // namespace GUI::V3
