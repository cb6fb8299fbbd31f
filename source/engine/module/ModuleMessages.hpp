#pragma once

// The message conventions shared by the modules' handlers: which messages a
// module answers, and the flat "module_info" reply.

#include <string>

#include <nlohmann/json.hpp>

namespace Engine::Module {

// "get_module_info" and "set_param": data is an object whose "module_name" is
// the string moduleName exactly.
bool isAddressedTo(const nlohmann::json& data, const std::string& moduleName);

// "ModuleUpdated": data is an object with a "module" text that moduleName
// contains. A "module" that is not a string raises the JSON type error.
bool isUpdateFor(const nlohmann::json& data, const std::string& moduleName);

// {"type": "module_info", "module_name": moduleName, "parameters": parameters},
// with no "data" member.
nlohmann::json moduleInfoReply(const std::string& moduleName, nlohmann::json parameters);

// The JSON type error 302 "type must be <expected>, but is <type name>", for
// the values that the shared readers have no reader for.
[[noreturn]] void throwTypeError(const nlohmann::json& value, const std::string& expected);

} // namespace Engine::Module
