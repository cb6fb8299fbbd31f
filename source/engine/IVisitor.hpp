#pragma once

namespace Engine::Module {
class IModule;
class Instrument;
struct ModuleType;
} // namespace Engine::Module

namespace Engine {

// Reaches each exported module with its type's own description. The debug,
// event-emitter, polyrhythm and module-group classes accept visitors without
// calling them.
class IVisitor {
public:
    virtual ~IVisitor() = default;

    virtual void visit(Module::IModule& module, const Module::ModuleType& type) = 0;
    // An instrument also holds an inner graph.
    virtual void visit(Module::Instrument& module, const Module::ModuleType& type) = 0;
};

} // namespace Engine
