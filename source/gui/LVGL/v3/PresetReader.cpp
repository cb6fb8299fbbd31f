/*
 * Turns preset JSON into Preset records from two sources: a preset file, read leniently, and a
 * stored copy written by the program, read strictly and kept whole. Both go through readModules.
 * It first gathers each module's current values from the "modules" array, taken from an element's
 * "params" object or its older "parameters" array. It then caps and walks the "params" descriptor
 * object, building a select, knob or envelope per key and a monostate for any other type. Numbers
 * pass through Common::boundedParameter and positions are clamped to the screen. applySavedValues
 * later lays saved values over a preset's modules, matched by name.
 */
#include "gui/LVGL/v3/PresetReader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

#include "common/MessageReaders.hpp"
#include "common/ParameterRanges.hpp"
#include "gui/LVGL/LayoutConstants.hpp"

namespace GUI::V3 {
namespace {

using nlohmann::json;

// Selects the lenient preset-file rules or the strict stored-copy rules; later functions branch on
// it.
enum class Source { PresetFile, StoredCopy };

// The most modules with descriptors, and descriptors in all, that one preset
// may hold: far more than the synth editor's panel shows, and few enough
// that building their widgets stays quick. A preset beyond them is refused.
constexpr std::size_t kMaxPresetModules = 32;
constexpr std::size_t kMaxPresetParameters = 128;

// Throws a json out_of_range exception, the family readPresetFile catches, with the count and the
// limit in its message.
[[noreturn]] void refuseCount(const json& value, const std::string& what, std::size_t count, std::size_t limit)
{
    throw json::out_of_range::create(
        408, what + " holds " + std::to_string(count) + " entries, more than " + std::to_string(limit), &value);
}

// The order matches the attack, decay, sustain and release fields that readEnvelope and
// applyModuleValues fill by index.
constexpr std::array<const char*, 4> kEnvelopeKeys = {"attack", "decay", "sustain", "release"};

// In these three readers the fallback applies only when the key is absent; a present value of any
// type goes to the Common reader.
std::string optionalString(const json& object, const char* key, const std::string& fallback)
{
    const json* value = Common::findKey(object, key);
    return value != nullptr ? Common::readString(*value) : fallback;
}

int optionalInt(const json& object, const char* key, int fallback)
{
    const json* value = Common::findKey(object, key);
    return value != nullptr ? Common::readInt(*value) : fallback;
}

double optionalDouble(const json& object, const char* key, double fallback)
{
    const json* value = Common::findKey(object, key);
    return value != nullptr ? Common::readDouble(*value) : fallback;
}

// Unlike the optional readers, a non-numeric value here counts as absent.
const json* numberAt(const json& object, const char* key)
{
    const json* value = Common::findKey(object, key);
    return value != nullptr && value->is_number() ? value : nullptr;
}

// Both spellings of the envelope type are accepted.
bool isEnvelopeType(const std::string& type)
{
    return type == "adsr" || type == "ADSR";
}

// An integer (not a float, not a boolean) that indexes `options`.
const std::string* optionAtIndex(const json& value, const std::vector<std::string>& options)
{
    // Unsigned and signed integers are checked separately, so neither conversion can wrap; e.g.
    // with three options, -1 or 3 gives null and 2 gives the third.
    if (value.is_number_unsigned()) {
        const auto index = value.get<std::uint64_t>();
        return index < options.size() ? &options[index] : nullptr;
    }
    if (value.is_number_integer()) {
        const auto index = value.get<std::int64_t>();
        return index >= 0 && static_cast<std::uint64_t>(index) < options.size()
            ? &options[static_cast<std::size_t>(index)]
            : nullptr;
    }
    return nullptr;
}

// One entry of the older "parameters" form: key -> "value", or key -> the
// envelope numbers of an "adsr" entry. Entries without a key give nothing.
void addOlderFormEntry(const json& entry, json& values)
{
    // Non-object entries are dropped silently.
    if (!entry.is_object()) {
        return;
    }
    const std::string key = optionalString(entry, "key", "");
    if (key.empty()) {
        return;
    }
    // A "value" wins over envelope fields, whatever its type.
    if (const json* value = Common::findKey(entry, "value")) {
        values[key] = *value;
        return;
    }
    if (!isEnvelopeType(optionalString(entry, "type", ""))) {
        return;
    }
    // Only the envelope numbers present are copied. An entry with none adds nothing, rather than
    // an empty object.
    json envelope = json::object();
    for (const char* name : kEnvelopeKeys) {
        if (const json* number = Common::findKey(entry, name)) {
            envelope[name] = *number;
        }
    }
    if (!envelope.empty()) {
        values[key] = std::move(envelope);
    }
}

// Module name -> that module's current values (a JSON object). A preset file
// merges every element of a name, a stored copy keeps the first.
std::map<std::string, json> readCurrentValues(const json& document, Source source)
{
    std::map<std::string, json> valuesByModule;
    const json* modules = Common::findKey(document, "modules");
    if (modules == nullptr || !modules->is_array()) {
        return valuesByModule;
    }
    for (const json& element : *modules) {
        const json* name = Common::findKey(element, "name");
        if (name == nullptr || !name->is_string() || name->get_ref<const std::string&>().empty()) {
            continue;
        }
        // try_emplace tells whether the name is new, and json update lets later keys win; e.g.
        // elements osc {a:1} then osc {a:2,b:3} give {a:2,b:3} from a preset file and {a:1} from a
        // stored copy.
        const auto [entry, isNew] = valuesByModule.try_emplace(name->get<std::string>(), json::object());
        if (isNew || source == Source::PresetFile) {
            entry->second.update(PresetReader::moduleValuesFromJson(element));
        }
    }
    return valuesByModule;
}

PresetSelectParameter readSelect(const json& descriptor, const json* current, Source source)
{
    PresetSelectParameter select;
    // Non-string options are dropped, so indices count string options only.
    if (const json* options = Common::findKey(descriptor, "options"); options != nullptr && options->is_array()) {
        for (const json& option : *options) {
            if (option.is_string()) {
                select.options.push_back(option.get<std::string>());
            }
        }
    }
    // Precedence: a current value indexing the options, then a current string, then (preset file
    // only) the descriptor's own string, then the first option. With none of these the value stays
    // empty.
    const json* ownValue = source == Source::PresetFile ? Common::findKey(descriptor, "value") : nullptr;
    if (const std::string* option = current != nullptr ? optionAtIndex(*current, select.options) : nullptr) {
        select.value = *option;
    } else if (current != nullptr && current->is_string()) {
        select.value = current->get<std::string>();
    } else if (ownValue != nullptr && ownValue->is_string()) {
        select.value = ownValue->get<std::string>();
    } else if (!select.options.empty()) {
        select.value = select.options.front();
    }
    return select;
}

PresetKnobParameter readKnob(const std::string& key, const json& descriptor, const json* current, Source source)
{
    PresetKnobParameter knob;
    knob.min = Common::boundedParameter(key, optionalDouble(descriptor, "min", 0.0));
    knob.max = Common::boundedParameter(key, optionalDouble(descriptor, "max", 1.0));
    // A preset file's "default" and "value" count only when they are numbers;
    // a stored copy must not hold them with another type.
    const json* defaultValue = nullptr;
    const json* ownValue = nullptr;
    if (source == Source::PresetFile) {
        defaultValue = numberAt(descriptor, "default");
        ownValue = numberAt(descriptor, "value");
    } else {
        defaultValue = Common::findKey(descriptor, "default");
        ownValue = Common::findKey(descriptor, "value");
    }
    // The default comes from "default", else from the descriptor's own "value", else stays 0.
    if (defaultValue != nullptr) {
        knob.defaultValue = Common::readDouble(*defaultValue);
    } else if (ownValue != nullptr) {
        knob.defaultValue = Common::readDouble(*ownValue);
    }
    // The shown value is a numeric current value, else (preset file only) the descriptor's own
    // number, else the default; e.g. no current value, "value" 0.3 and no "default" give 0.3 for
    // both.
    if (current != nullptr && current->is_number()) {
        knob.value = current->get<double>();
    } else if (source == Source::PresetFile && ownValue != nullptr) {
        knob.value = ownValue->get<double>();
    } else {
        knob.value = knob.defaultValue;
    }
    // Bounding comes after the choice, so a number from every source passes through
    // boundedParameter.
    knob.defaultValue = Common::boundedParameter(key, knob.defaultValue);
    knob.value = Common::boundedParameter(key, knob.value);
    return knob;
}

// The envelope's numbers sit directly in the module's current values, where
// the engine also reads them, not under the descriptor's own key.
PresetADSRParameter readEnvelope(const json& descriptor, const json& moduleValues)
{
    PresetADSRParameter envelope;
    double* fields[] = {&envelope.attack, &envelope.decay, &envelope.sustain, &envelope.release};
    // Each field takes the module's current number, else the descriptor's, else 0, bounded under
    // its own envelope key.
    for (std::size_t i = 0; i < kEnvelopeKeys.size(); ++i) {
        const json* number = numberAt(moduleValues, kEnvelopeKeys[i]);
        if (number == nullptr) {
            number = numberAt(descriptor, kEnvelopeKeys[i]);
        }
        *fields[i] = Common::boundedParameter(kEnvelopeKeys[i], number != nullptr ? number->get<double>() : 0.0);
    }
    return envelope;
}

template <typename Descriptor>
PresetParameter withPlacement(Descriptor parameter, const std::string& key, const json& descriptor)
{
    // Applied after the kind-specific reading, so all three kinds get the same name, key and
    // position handling; e.g. x = -20 becomes 0, and x beyond SCREEN_WIDTH becomes SCREEN_WIDTH.
    parameter.name = optionalString(descriptor, "name", key);
    parameter.key = key;
    // Within the screen, so that no layout sum can overflow.
    parameter.x = std::clamp(optionalInt(descriptor, "x", 0), 0, GUI::SCREEN_WIDTH);
    parameter.y = std::clamp(optionalInt(descriptor, "y", 0), 0, GUI::SCREEN_HEIGHT);
    return parameter;
}

PresetParameter readParameter(const std::string& key, const json& descriptor, const json& moduleValues, Source source)
{
    // A non-object descriptor refuses the whole document by throwing, in either source.
    if (!descriptor.is_object()) {
        Common::throwTypeError(descriptor, "object");
    }
    const std::string type = optionalString(descriptor, "type", "");
    // The current value is looked up under the descriptor's key; envelopes ignore it and read the
    // four envelope keys instead.
    const json* current = Common::findKey(moduleValues, key);
    if (type == "select") {
        return withPlacement(readSelect(descriptor, current, source), key, descriptor);
    }
    if (type == "knob") {
        return withPlacement(readKnob(key, descriptor, current, source), key, descriptor);
    }
    if (isEnvelopeType(type)) {
        return withPlacement(readEnvelope(descriptor, moduleValues), key, descriptor);
    }
    // An unknown or missing type gives a placeholder that keeps the descriptor's place in the
    // list.
    return std::monostate{};
}

// The current values that none of the module's known descriptors reads.
json valuesReadByNone(const PresetModule& module, const json& moduleValues)
{
    // Starts from a copy of all current values and removes each key a known descriptor reads: its
    // own key, or the four envelope keys for an envelope.
    json others = moduleValues.is_object() ? moduleValues : json::object();
    for (const PresetParameter& parameter : module.params) {
        if (std::holds_alternative<PresetADSRParameter>(parameter)) {
            for (const char* key : kEnvelopeKeys) {
                others.erase(key);
            }
        } else if (!std::holds_alternative<std::monostate>(parameter)) {
            others.erase(parameterKey(parameter));
        }
    }
    return others;
}

PresetModule readModule(const std::string& name, const json& descriptors, const json& moduleValues, Source source)
{
    PresetModule module{.name = name, .params = {}};
    for (const auto& [key, descriptor] : descriptors.items()) {
        module.params.push_back(readParameter(key, descriptor, moduleValues, source));
        if (std::holds_alternative<std::monostate>(module.params.back())) {
            module.otherDescriptors[key] = descriptor;
        }
    }
    // Only a stored copy keeps unread values; for a preset file otherValues stays empty.
    if (source == Source::StoredCopy) {
        module.otherValues = valuesReadByNone(module, moduleValues);
    }
    // stable_sort keeps descriptor order among equal keys. That matters for monostate entries,
    // whose empty keys all sort first.
    std::stable_sort(module.params.begin(), module.params.end(),
                     [](const PresetParameter& a, const PresetParameter& b) {
                         return parameterKey(a) < parameterKey(b);
                     });
    return module;
}

std::vector<PresetModule> readModules(const json& document, Source source)
{
    // The values are read first, so a wrongly typed one refuses the document
    // even when it has no descriptors.
    const std::map<std::string, json> valuesByModule = readCurrentValues(document, source);
    std::vector<PresetModule> modules;
    const json* params = Common::findKey(document, "params");
    if (params == nullptr || !params->is_object()) {
        return modules;
    }
    // The module cap counts every entry of "params", whether an object or not.
    if (params->size() > kMaxPresetModules) {
        refuseCount(*params, "\"params\"", params->size(), kMaxPresetModules);
    }
    // Counts the members of every object or array entry before any is read; e.g. 40 modules are
    // refused outright, and 30 modules of 5 descriptors total 150 and are refused too.
    std::size_t parameterCount = 0;
    for (const auto& [name, descriptors] : params->items()) {
        parameterCount += descriptors.is_structured() ? descriptors.size() : 0;
    }
    if (parameterCount > kMaxPresetParameters) {
        refuseCount(*params, "\"params\"", parameterCount, kMaxPresetParameters);
    }
    // A shared empty object for modules without current values.
    const json noValues = json::object();
    for (const auto& [name, descriptors] : params->items()) {
        if (descriptors.is_object()) {
            const auto values = valuesByModule.find(name);
            modules.push_back(
                readModule(name, descriptors, values != valuesByModule.end() ? values->second : noValues, source));
            continue;
        }
        // A preset file may carry other entries here. A stored copy is written by
        // the program and holds only objects, or null for a module without any.
        if (source == Source::PresetFile) {
            continue;
        }
        // In a stored copy any entry that is neither an object nor null refuses the document.
        if (!descriptors.is_null()) {
            Common::throwTypeError(descriptors, "object");
        }
        // A null entry becomes a module without parameters that still carries its current values,
        // so they survive a save.
        PresetModule bare{.name = name, .params = {}};
        const auto values = valuesByModule.find(name);
        bare.otherValues = values != valuesByModule.end() ? values->second : noValues;
        modules.push_back(std::move(bare));
    }
    return modules;
}

void applyModuleValues(PresetModule& module, const json& values)
{
    // Non-object values change nothing.
    if (!values.is_object()) {
        return;
    }
    for (PresetParameter& parameter : module.params) {
        if (auto* select = std::get_if<PresetSelectParameter>(&parameter)) {
            const json* value = Common::findKey(values, select->key);
            if (value == nullptr) {
                continue;
            }
            // A string is taken even when it is not among the options; an integer must index
            // within them.
            if (value->is_string()) {
                select->value = value->get<std::string>();
            } else if (const std::string* option = optionAtIndex(*value, select->options)) {
                select->value = *option;
            }
        } else if (auto* knob = std::get_if<PresetKnobParameter>(&parameter)) {
            // A non-numeric knob value is ignored and the value already read is kept.
            if (const json* value = numberAt(values, knob->key.c_str())) {
                knob->value = Common::boundedParameter(knob->key, value->get<double>());
            }
        } else if (auto* envelope = std::get_if<PresetADSRParameter>(&parameter)) {
            double* fields[] = {&envelope->attack, &envelope->decay, &envelope->sustain, &envelope->release};
            for (std::size_t i = 0; i < kEnvelopeKeys.size(); ++i) {
                if (const json* value = numberAt(values, kEnvelopeKeys[i])) {
                    *fields[i] = Common::boundedParameter(kEnvelopeKeys[i], value->get<double>());
                }
            }
        }
    }
}

} // namespace

Preset PresetReader::fromPresetFile(const json& document, const std::string& fileName)
{
    Preset preset;
    preset.fileName = fileName;
    // The display name defaults to the file name.
    preset.name = optionalString(document, "name", fileName);
    preset.modules = readModules(document, Source::PresetFile);
    return preset;
}

Preset PresetReader::fromStoredCopy(const json& stored)
{
    // A stored copy that is not an object refuses the read.
    if (!stored.is_object()) {
        Common::throwTypeError(stored, "object");
    }
    Preset preset;
    preset.fileName = optionalString(stored, "fileName", "");
    // The name falls back to the stored file name, which falls back to empty.
    preset.name = optionalString(stored, "name", preset.fileName);
    preset.modules = readModules(stored, Source::StoredCopy);
    return preset;
}

json PresetReader::moduleValuesFromJson(const json& element)
{
    // When "params" is an object it is returned as it stands, and the older "parameters" array is
    // not read.
    if (const json* params = Common::findKey(element, "params"); params != nullptr && params->is_object()) {
        return *params;
    }
    json values = json::object();
    if (const json* older = Common::findKey(element, "parameters"); older != nullptr && older->is_array()) {
        for (const json& entry : *older) {
            addOlderFormEntry(entry, values);
        }
    }
    return values;
}

void PresetReader::applySavedValues(Preset& preset, const json& stored)
{
    const json* modules = Common::findKey(stored, "modules");
    if (modules == nullptr || !modules->is_array()) {
        return;
    }
    for (const json& element : *modules) {
        if (!element.is_object()) {
            continue;
        }
        // Elements without a name, or naming a module the preset lacks, are skipped. Among
        // duplicate module names in the preset only the first is updated.
        const std::string name = optionalString(element, "name", "");
        const auto module
            = std::find_if(preset.modules.begin(), preset.modules.end(), [&name](const PresetModule& candidate) {
                  return candidate.name == name;
              });
        if (name.empty() || module == preset.modules.end()) {
            continue;
        }
        applyModuleValues(*module, moduleValuesFromJson(element));
    }
}

} // namespace GUI::V3
