#pragma once

// The sound part of an instrument file: its name, its modules with their
// parameter values, and the port links between them. The reader only reads;
// the builder turns these records into an instrument.

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace Engine::Config {

// The alternative is decided by how the value is written in the file:
// 1 is an int, 1.0 a double.
using ParamValue = std::variant<int, double, std::string, bool>;

struct ModuleConfig {
    std::string type;
    std::string name;
    std::unordered_map<std::string, ParamValue> params;
};

struct ConnectionConfig {
    std::string fromModule;
    std::string fromPort;
    std::string toModule;
    std::string toPort;
};

struct InstrumentConfig {
    std::string name;
    std::vector<ModuleConfig> modules;
    std::vector<ConnectionConfig> connections;
};

// Reads, parses and converts one file; throws on every failure. Only a regular
// file is read ("Could not open file: <path>: not a regular file" otherwise).
InstrumentConfig loadInstrumentConfig(const std::filesystem::path& path);

// "module:port" split at the first colon; empty when the text is empty or has no colon.
std::optional<std::pair<std::string, std::string>> splitEndpoint(const std::string& text);

ParamValue paramValueFromJson(const nlohmann::json& value);

void from_json(const nlohmann::json& json, ModuleConfig& module);
void from_json(const nlohmann::json& json, ConnectionConfig& connection);
void from_json(const nlohmann::json& json, InstrumentConfig& config);

} // namespace Engine::Config

template <> struct nlohmann::adl_serializer<Engine::Config::ParamValue> {
    static Engine::Config::ParamValue from_json(const nlohmann::json& value)
    {
        return Engine::Config::paramValueFromJson(value);
    }
};
