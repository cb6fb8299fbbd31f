#pragma once

// A module's parameter as the graph export reads it: by exact name and of
// exactly type T. A missing parameter, or one of another type, logs an Error
// line and gives nothing. Instantiated for the types that modules export.

#include <optional>

#include "engine/module/IModule.hpp"

namespace Engine::Module {

template <typename T> std::optional<T> exportedParam(const IModule& module, const char* name);

} // namespace Engine::Module
