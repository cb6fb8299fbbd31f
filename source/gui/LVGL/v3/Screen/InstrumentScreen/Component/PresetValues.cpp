/*
 * Moves preset parameter values to and from JSON so they can be carried from one preset to
 * another. `collect` reads each parameter with `storedValue` into a map keyed by module name and
 * parameter key. `apply` looks each parameter of the target preset up in that map and hands a
 * match to the `applyValue` overload for its kind. Both dispatch on the parameter variant with
 * `std::visit`. Each overload checks the JSON type first, so a value of the wrong type leaves the
 * parameter unchanged.
 */
#include "gui/LVGL/v3/Screen/InstrumentScreen/Component/PresetValues.hpp"

#include <array>
#include <type_traits>
#include <variant>

namespace GUI::V3 {
namespace {

using nlohmann::json;

void applyValue(PresetSelectParameter& select, const json& value)
{
    if (value.is_string()) {
        // A number or any other non-string value is skipped, and the selector keeps its option.
        select.value = value.get<std::string>();
    }
}

void applyValue(PresetKnobParameter& knob, const json& value)
{
    // `is_number` also accepts JSON integers, so a stored 5 becomes 5.0.
    if (value.is_number()) {
        knob.value = value.get<double>();
    }
}

void applyValue(PresetADSRParameter& envelope, const json& value)
{
    if (!value.is_object()) {
        return;
    }
    // Pairs each member name with the field it writes, so the four members share one check.
    const std::array<std::pair<const char*, double*>, 4> fields = {{{"attack", &envelope.attack},
                                                                    {"decay", &envelope.decay},
                                                                    {"sustain", &envelope.sustain},
                                                                    {"release", &envelope.release}}};
    for (const auto& [name, field] : fields) {
        const auto member = value.find(name);
        // A member that is missing or not a number leaves that field as it was, so a partial
        // object only changes what it names.
        if (member != value.end() && member->is_number()) {
            *field = member->get<double>();
        }
    }
}

// This gives the visit in `apply` a target for a parameter of no kind; nothing is set.
void applyValue(std::monostate&, const json&) {}

} // namespace

std::optional<json> PresetValues::storedValue(const PresetParameter& parameter)
{
    return std::visit(
        [](const auto& descriptor) -> std::optional<json> {
            using Descriptor = std::decay_t<decltype(descriptor)>;
            if constexpr (std::is_same_v<Descriptor, PresetSelectParameter>) {
                return json(descriptor.value);
            } else if constexpr (std::is_same_v<Descriptor, PresetKnobParameter>) {
                return json(descriptor.value);
            } else if constexpr (std::is_same_v<Descriptor, PresetADSRParameter>) {
                // An envelope is stored as the same four-member object that `applyValue` reads
                // back.
                return envelopeValue(descriptor.attack, descriptor.decay, descriptor.sustain, descriptor.release);
            } else {
                return std::nullopt;
            }
        },
        parameter);
}

json PresetValues::envelopeValue(double attack, double decay, double sustain, double release)
{
    return json{{"attack", attack}, {"decay", decay}, {"sustain", sustain}, {"release", release}};
}

PresetValues::Carried PresetValues::collect(const Preset& preset)
{
    Carried values;
    for (const PresetModule& module : preset.modules) {
        // This creates an entry for every module, even one with no storable parameters, which then
        // maps to an empty map.
        auto& moduleValues = values[module.name];
        for (const PresetParameter& parameter : module.params) {
            if (std::optional<json> value = storedValue(parameter)) {
                moduleValues[parameterKey(parameter)] = std::move(*value);
            }
        }
    }
    return values;
}

void PresetValues::apply(Preset& preset, const Carried& values)
{
    for (PresetModule& module : preset.modules) {
        const auto moduleValues = values.find(module.name);
        if (moduleValues == values.end()) {
            // A module that the carried values never saw keeps all its values.
            continue;
        }
        for (PresetParameter& parameter : module.params) {
            // The key is computed the same way as in `collect`, so a value only lands on a
            // parameter with the same key in a module of the same name. Duplicate module names in
            // `preset` each receive the same values.
            const auto value = moduleValues->second.find(parameterKey(parameter));
            if (value != moduleValues->second.end()) {
                std::visit(
                    [&value](auto& descriptor) {
                        applyValue(descriptor, value->second);
                    },
                    parameter);
            }
        }
    }
}

} // namespace GUI::V3
