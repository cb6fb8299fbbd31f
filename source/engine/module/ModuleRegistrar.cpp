#include "engine/module/ModuleRegistrar.hpp"

#include <utility>

ModuleRegistrar::ModuleRegistrar(std::string type, ModuleFactory::Creator creator)
{
    ModuleFactory::registry().try_emplace(std::move(type), std::move(creator));
}
