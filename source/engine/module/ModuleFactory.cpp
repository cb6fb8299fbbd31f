/*
 * Keeps the one factory and its two tables as function-local statics, so each is built on first
 * use, even when another file's static registrar reaches it before main.
 */
#include "engine/module/ModuleFactory.hpp"

#include <stdexcept>

ModuleFactory& ModuleFactory::getInstance()
{
    static ModuleFactory instance;
    return instance;
}

std::unordered_map<std::string, ModuleFactory::Creator>& ModuleFactory::registry()
{
    static std::unordered_map<std::string, Creator> creators;
    return creators;
}

std::unordered_map<std::string, const Engine::Module::ModuleType*>& ModuleFactory::types()
{
    static std::unordered_map<std::string, const Engine::Module::ModuleType*> descriptions;
    return descriptions;
}

std::shared_ptr<Engine::Module::IModule> ModuleFactory::create(std::string_view type, EventDispatcher* dispatcher)
{
    const std::string key(type);
    const auto found = registry().find(key);
    if (found == registry().end()) {
        throw std::runtime_error("ModuleFactory::create - unknown module: " + key);
    }
    // Incremented before use, so the first module gets id 1: type "oscillator" gives the name
    // "oscillator_1".
    const int id = ++lastId;
    auto module = found->second(key + "_" + std::to_string(id));
    module->setType(key);
    module->setId(id);
    module->setEventDispatcher(dispatcher);
    // Subscribing is the last step, after the name, type, id and dispatcher are all in place.
    module->subscribe();
    return module;
}
