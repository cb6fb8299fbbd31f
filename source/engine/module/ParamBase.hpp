#pragma once

#include <string>

namespace Engine::Module {

// A named module parameter; Param<T> holds its value.
class ParamBase {
public:
    explicit ParamBase(const std::string& name) : name(name) {}
    virtual ~ParamBase() = default;

    virtual std::string getName() const { return name; }

private:
    std::string name;
};

} // namespace Engine::Module
