/*
 * Looks a parameter up by linear search, returning the first exact name match or an empty pointer.
 */
#include "engine/module/Parameters.hpp"

namespace Engine::Module {

std::shared_ptr<ParamBase> Parameters::getParam(std::string name) const
{
    for (const auto& param : params) {
        if (param->getName() == name) {
            return param;
        }
    }
    return nullptr;
}

} // namespace Engine::Module
