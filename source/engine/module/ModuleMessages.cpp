/*
 * Small JSON helpers that the module handlers share to match, walk and answer messages.
 */
#include "engine/module/ModuleMessages.hpp"

#include "common/MessageReaders.hpp"

namespace Engine::Module {

bool isAddressedTo(const nlohmann::json& data, const std::string& moduleName)
{
    const nlohmann::json* addressee = Common::findKey(data, "module_name");
    // Compares as JSON values, so a "module_name" that is a number or any other non-string never
    // matches.
    return addressee != nullptr && *addressee == nlohmann::json(moduleName);
}

bool isUpdateFor(const nlohmann::json& data, const std::string& moduleName)
{
    const nlohmann::json* module = Common::findKey(data, "module");
    // A substring test, not equality: a "module" of "oscillator_1" also matches the name
    // "oscillator_12".
    return module != nullptr && moduleName.find(Common::readString(*module)) != std::string::npos;
}

nlohmann::json moduleInfoReply(const std::string& moduleName, nlohmann::json parameters)
{
    return {{"type", "module_info"}, {"module_name", moduleName}, {"parameters", std::move(parameters)}};
}

void forEachMember(const nlohmann::json& data, const std::string& memberName, const MemberHandler& handle)
{
    // The member must be present, but a present member of any other JSON type makes this a no-op.
    const nlohmann::json& members = Common::requireKey(data, memberName);
    if (!members.is_object()) {
        return;
    }
    for (const auto& [key, value] : members.items()) {
        handle(key, value);
    }
}

nlohmann::json valuesByName(std::initializer_list<std::shared_ptr<Param<double>>> params)
{
    nlohmann::json values = nlohmann::json::object();
    for (const auto& param : params) {
        // When two parameters share a name, the later one's value overwrites the earlier one's.
        values[param->getName()] = param->value;
    }
    return values;
}

} // namespace Engine::Module
