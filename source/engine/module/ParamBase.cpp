/*
 * Stores a parameter's name at construction and returns a copy of it.
 */
#include "engine/module/ParamBase.hpp"

namespace Engine::Module {

ParamBase::ParamBase(const std::string& name) : name(name) {}

std::string ParamBase::getName() const
{
    return name;
}

} // namespace Engine::Module
