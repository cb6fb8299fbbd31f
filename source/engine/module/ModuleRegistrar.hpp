#pragma once

#include <memory>
#include <string>
#include <utility>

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

// The creator of a module class: the module made with std::make_shared from its name.
template <typename Module> std::shared_ptr<Engine::Module::IModule> createModule(std::string name)
{
    return std::make_shared<Module>(std::move(name));
}
