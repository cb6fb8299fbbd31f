#pragma once

#include <string>

#include "engine/module/ModuleFactory.hpp"
#include "engine/module/ModuleType.hpp"

// One static instance at the end of each module source file registers that
// module type with the factory before main runs. A key registered twice keeps
// its first creator.
class ModuleRegistrar {
public:
    ModuleRegistrar(std::string type, ModuleFactory::Creator creator);
    // The type's key with its creator, and its description.
    ModuleRegistrar(const Engine::Module::ModuleType& type, ModuleFactory::Creator creator);
};
