/*
 * Finds a module's type by visiting it, since a module hands its type only to accept.
 */
#include "engine/module/ModuleType.hpp"

#include "engine/IVisitor.hpp"
#include "engine/core/voice/VoiceKernel.hpp"

namespace Engine::Module {

namespace {

// Takes the description a module hands to visitors.
class TypeReader : public IVisitor {
public:
    // Both overloads record the type; a module whose accept calls neither leaves found null.
    void visit(IModule&, const ModuleType& type) override { found = &type; }
    void visit(Instrument&, const ModuleType& type) override { found = &type; }

    const ModuleType* found = nullptr;
};

} // namespace

const ModuleType* typeOf(IModule& module)
{
    TypeReader reader;
    module.accept(reader);
    return reader.found;
}

const VoiceKernel* voiceKernelOf(IModule& module)
{
    const ModuleType* type = typeOf(module);
    const VoiceKernel* kernel = type == nullptr ? nullptr : type->voiceKernel;
    // Null when there is no type, no kernel, or the kernel's renders check refuses this module.
    return kernel != nullptr && kernel->renders(module) ? kernel : nullptr;
}

} // namespace Engine::Module
