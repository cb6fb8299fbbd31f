/*
 * Builds the four shared envelope parameters, lists them or their values for the owner, and writes
 * them from a message. Both setFrom and the export find a parameter by its exact name, so the
 * names given here must match the message keys and the export's names.
 */
#include "engine/module/EnvelopeParameters.hpp"

#include <nlohmann/json.hpp>

#include "common/MessageReaders.hpp"
#include "common/ParameterRanges.hpp"
#include "engine/module/ExportedParameter.hpp"
#include "engine/module/ModuleMessages.hpp"

namespace Engine::Module {

EnvelopeParameters::EnvelopeParameters(double attackSeconds, double decaySeconds, double sustainLevel,
                                       double releaseSeconds)
    : attack(std::make_shared<Param<double>>("attack", attackSeconds))
    , decay(std::make_shared<Param<double>>("decay", decaySeconds))
    , sustain(std::make_shared<Param<double>>("sustain", sustainLevel))
    , release(std::make_shared<Param<double>>("release", releaseSeconds))
{
}

std::vector<std::shared_ptr<ParamBase>> EnvelopeParameters::list() const
{
    return {attack, decay, sustain, release};
}

nlohmann::json EnvelopeParameters::values() const
{
    return valuesByName({attack, decay, sustain, release});
}

void EnvelopeParameters::setFrom(const nlohmann::json& data, const std::string& memberName) const
{
    // The key also names the range passed to boundedParameter, and the first parameter whose name
    // matches ends the search for that member.
    forEachMember(data, memberName, [this](const std::string& key, const nlohmann::json& value) {
        for (const auto& param : {attack, decay, sustain, release}) {
            if (param->getName() == key) {
                param->value = Common::boundedParameter(key, Common::readDouble(value));
                return;
            }
        }
    });
}

nlohmann::json exportEnvelopeShape(const IModule& module)
{
    nlohmann::json parameters = nlohmann::json::object();
    for (const char* name : {"attack", "decay", "sustain", "release"}) {
        // A parameter that is missing or not a double is logged by exportedParam and left out, so
        // the object can hold fewer than four keys.
        if (const auto value = exportedParam<double>(module, name)) {
            parameters[name] = *value;
        }
    }
    return parameters;
}

} // namespace Engine::Module
