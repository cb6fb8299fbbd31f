#pragma once

#include <string>

#include "engine/module/ModuleFactory.hpp"

// One static instance at the end of each module source file registers that
// module type with the factory before main runs. A key registered twice keeps
// its first creator.
class ModuleRegistrar {
public:
    ModuleRegistrar(std::string type, ModuleFactory::Creator creator);
};
