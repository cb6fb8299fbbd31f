#pragma once

#include <string>

namespace Engine::Module {

// A named module parameter; Param<T> holds its value.
class ParamBase {
public:
    explicit ParamBase(const std::string& name);
    virtual ~ParamBase() = default;

    virtual std::string getName() const;

private:
    std::string name;
};

} // namespace Engine::Module
