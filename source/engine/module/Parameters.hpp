#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/module/FirstNamed.hpp"
#include "engine/module/ParamBase.hpp"

namespace Engine::Module {

// The parameter list of a module class, found by exact name. A module's copies
// share its parameter objects, so a value set on one is seen by all of them.
// Modules without parameters do not derive from it: cast and expect failure.
class Parameters {
public:
    virtual ~Parameters() = default;

    // The first parameter named exactly `name`, or an empty pointer.
    virtual std::shared_ptr<ParamBase> getParam(std::string name) const { return firstNamed(params, name); }

protected:
    std::vector<std::shared_ptr<ParamBase>> params;
};

} // namespace Engine::Module
