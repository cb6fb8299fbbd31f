#include "engine/config/InstrumentConfig.hpp"

#include <cstdint>
#include <string>

#include "common/BoundedJson.hpp"
#include "common/PresetFileLimit.hpp"
#include "common/RegularFile.hpp"
#include "engine/config/ParseError.hpp"

namespace Engine::Config {

namespace {

// An instrument of more modules or connections than these is refused: each
// module of each of 16 voices is rendered every block, so a file of
// thousands would stall the engine.
constexpr std::size_t kMaxInstrumentModules = 64;
constexpr std::size_t kMaxInstrumentConnections = 256;

void refuseBeyond(const nlohmann::json& list, const char* key, std::size_t limit)
{
    if (list.size() > limit) {
        throw ParseError(std::string("Too many ") + key + " in instrument: " + std::to_string(list.size())
                         + " (at most " + std::to_string(limit) + ")");
    }
}

// Keeps the low 32 bits of a file integer, read as a signed int.
int lowBitsAsInt(std::uint64_t bits)
{
    return static_cast<int>(static_cast<std::uint32_t>(bits));
}

} // namespace

ParamValue paramValueFromJson(const nlohmann::json& value)
{
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number_unsigned()) {
        return lowBitsAsInt(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) {
        return lowBitsAsInt(static_cast<std::uint64_t>(value.get<std::int64_t>()));
    }
    if (value.is_number_float()) {
        return value.get<double>();
    }
    throw ParseError("Unsupported ParamValue type");
}

std::optional<std::pair<std::string, std::string>> splitEndpoint(const std::string& text)
{
    const auto colon = text.find(':');
    if (text.empty() || colon == std::string::npos) {
        return std::nullopt;
    }
    return std::make_pair(text.substr(0, colon), text.substr(colon + 1));
}

void from_json(const nlohmann::json& json, ModuleConfig& module)
{
    module.type = json.at("type").get<std::string>();
    module.name = json.at("name").get<std::string>();
    module.params.clear();
    const auto params = json.find("params");
    if (params == json.end() || !params->is_object()) {
        return;
    }
    for (const auto& [key, value] : params->items()) {
        module.params.emplace(key, paramValueFromJson(value));
    }
}

void from_json(const nlohmann::json& json, ConnectionConfig& connection)
{
    const auto from = splitEndpoint(json.at("from").get<std::string>()).value();
    const auto to = splitEndpoint(json.at("to").get<std::string>()).value();
    connection = {from.first, from.second, to.first, to.second};
}

void from_json(const nlohmann::json& json, InstrumentConfig& config)
{
    InstrumentConfig read;
    read.name = json.at("name").get<std::string>();
    // Iterated as the JSON library iterates any value: array elements, object
    // member values, nothing for null, a lone scalar as one element.
    refuseBeyond(json.at("modules"), "modules", kMaxInstrumentModules);
    refuseBeyond(json.at("connections"), "connections", kMaxInstrumentConnections);
    for (const auto& element : json.at("modules")) {
        read.modules.push_back(element.get<ModuleConfig>());
    }
    for (const auto& element : json.at("connections")) {
        read.connections.push_back(element.get<ConnectionConfig>());
    }
    config = std::move(read);
}

InstrumentConfig loadInstrumentConfig(const std::filesystem::path& path)
{
    Common::RegularFile file(path);
    std::string text;
    if (!file.isOpen() || !file.readAll(text, Common::kPresetFileLimit)) {
        throw ParseError("Could not open file: " + path.string() + file.lineDetail());
    }
    const auto document = Common::parseBoundedJson(text);
    return document.get<InstrumentConfig>();
}

} // namespace Engine::Config
