#pragma once

// The attack, decay, sustain and release parameters that the ADSR and the
// envelope modules declare, in that order. A module's copies share the four
// objects, so an update reaches every voice. Engine main thread only.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/module/IModule.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/ParamBase.hpp"

namespace Engine::Module {

class EnvelopeParameters {
public:
    EnvelopeParameters(double attackSeconds, double decaySeconds, double sustainLevel, double releaseSeconds);

    // The four, for the owner's parameter list.
    std::vector<std::shared_ptr<ParamBase>> list() const;
    // {name: value} of the four, for a "module_info" reply.
    nlohmann::json values() const;
    // Sets each of the four that a member of the object data[memberName]
    // names to that member's number, in sorted key order; other keys are
    // passed over. An absent member raises the readers' error.
    void setFrom(const nlohmann::json& data, const std::string& memberName) const;

    std::shared_ptr<Param<double>> attack; // seconds
    std::shared_ptr<Param<double>> decay; // seconds
    std::shared_ptr<Param<double>> sustain; // level, 1.0 the peak
    std::shared_ptr<Param<double>> release; // seconds
};

// The "parameters" of an export of a module declaring the four.
nlohmann::json exportEnvelopeShape(const IModule& module);

} // namespace Engine::Module
