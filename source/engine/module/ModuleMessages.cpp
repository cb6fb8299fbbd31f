#include "engine/module/ModuleMessages.hpp"

#include "common/MessageReaders.hpp"

namespace Engine::Module {

bool isAddressedTo(const nlohmann::json& data, const std::string& moduleName)
{
    const nlohmann::json* addressee = Common::findKey(data, "module_name");
    return addressee != nullptr && *addressee == nlohmann::json(moduleName);
}

bool isUpdateFor(const nlohmann::json& data, const std::string& moduleName)
{
    const nlohmann::json* module = Common::findKey(data, "module");
    return module != nullptr && moduleName.find(Common::readString(*module)) != std::string::npos;
}

nlohmann::json moduleInfoReply(const std::string& moduleName, nlohmann::json parameters)
{
    return {{"type", "module_info"}, {"module_name", moduleName}, {"parameters", std::move(parameters)}};
}

void throwTypeError(const nlohmann::json& value, const std::string& expected)
{
    throw nlohmann::json::type_error::create(302, "type must be " + expected + ", but is " + value.type_name(),
                                             &value);
}

} // namespace Engine::Module
