#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/module/IModule.hpp"
#include "engine/module/ModuleType.hpp"

class EventDispatcher;

// Creates modules by type key. The registry is filled before main by one
// static ModuleRegistrar per module source file and only read afterwards.
// Called on the engine's main thread only.
class ModuleFactory {
public:
    using Creator = std::function<std::shared_ptr<Engine::Module::IModule>(std::string name)>;

    static ModuleFactory& getInstance();
    static std::unordered_map<std::string, Creator>& registry();
    // Each registered key's description, filled beside the registry.
    static std::unordered_map<std::string, const Engine::Module::ModuleType*>& types();

    // A module named <type>_<id> with the next id, its type, id and dispatcher
    // set and its handlers subscribed. Throws std::runtime_error
    // "ModuleFactory::create - unknown module: <type>" for an unregistered
    // key, without using up an id.
    std::shared_ptr<Engine::Module::IModule> create(std::string_view type, EventDispatcher* dispatcher);

    ModuleFactory(const ModuleFactory&) = delete;
    ModuleFactory& operator=(const ModuleFactory&) = delete;

private:
    ModuleFactory() = default;

    int lastId = 0; // ids are never reused
};
