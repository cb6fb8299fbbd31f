/*
 * Both constructors write straight into the factory's static tables.
 */
#include "engine/module/ModuleRegistrar.hpp"

#include <utility>

ModuleRegistrar::ModuleRegistrar(std::string type, ModuleFactory::Creator creator)
{
    ModuleFactory::registry().try_emplace(std::move(type), std::move(creator));
}

ModuleRegistrar::ModuleRegistrar(const Engine::Module::ModuleType& type, ModuleFactory::Creator creator)
    : ModuleRegistrar(std::string(type.key), std::move(creator))
{
    // Stores the address, so the type constant must outlive every lookup; a duplicate key keeps
    // its first description.
    ModuleFactory::types().try_emplace(type.key, &type);
}
