#pragma once

// A module's parameter as the graph export reads it: by exact name and of
// exactly type T. A missing parameter, or one of another type, logs an Error
// line and gives nothing.

#include <memory>
#include <optional>

#include "common/Logger.hpp"
#include "engine/module/IModule.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"

namespace Engine::Module {

template <typename T> std::optional<T> exportedParam(const IModule& module, const char* name)
{
    const auto* parameters = dynamic_cast<const Parameters*>(&module);
    const auto param = parameters ? parameters->getParam(name) : nullptr;
    if (!param) {
        LOG_ERROR("[JSONExporter] Missing param '%s' in module '%s'", name, module.getName().c_str());
        return std::nullopt;
    }
    const auto typed = std::dynamic_pointer_cast<Param<T>>(param);
    if (!typed) {
        LOG_ERROR("[JSONExporter] Bad type for param '%s' in module '%s'", name, module.getName().c_str());
        return std::nullopt;
    }
    return typed->value;
}

} // namespace Engine::Module
