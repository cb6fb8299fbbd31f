#pragma once

// The message conventions shared by the modules' handlers: which messages a
// module answers, how a message's parameter values are applied, and the flat
// "module_info" reply. Called on the engine thread, never per sample.

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/module/Param.hpp"

namespace Engine::Module {

using MemberHandler = std::function<void(const std::string& key, const nlohmann::json& value)>;

// "get_module_info" and "set_param": data is an object whose "module_name" is
// the string moduleName exactly.
bool isAddressedTo(const nlohmann::json& data, const std::string& moduleName);

// "ModuleUpdated": data is an object with a "module" text that moduleName
// contains. A "module" that is not a string raises the JSON type error.
bool isUpdateFor(const nlohmann::json& data, const std::string& moduleName);

// {"type": "module_info", "module_name": moduleName, "parameters": parameters},
// with no "data" member.
nlohmann::json moduleInfoReply(const std::string& moduleName, nlohmann::json parameters);

// Hands each member of the object data[memberName] to handle, in sorted key
// order, so a handler that throws leaves the members before it applied. An
// absent member raises the readers' error; one that is not an object is ignored.
void forEachMember(const nlohmann::json& data, const std::string& memberName, const MemberHandler& handle);

// {name: value} of each parameter, for a "module_info" reply.
nlohmann::json valuesByName(std::initializer_list<std::shared_ptr<Param<double>>> params);

} // namespace Engine::Module
