#pragma once

#include <string>
#include <utility>

#include "engine/module/ParamBase.hpp"

namespace Engine::Module {

// A parameter's value is read and written directly, after a dynamic cast of
// the ParamBase pointer to the expected Param<T> (which fails for any other T).
template <typename T> class Param : public ParamBase {
public:
    Param(const std::string& name, T value) : ParamBase(name), value(std::move(value)) {}

    T value;
};

} // namespace Engine::Module
