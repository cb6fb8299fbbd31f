/*
 * Looks up a module's parameter for the graph export and instantiates that lookup for each value
 * type the export reads. The module must be a Parameters, and the parameter must be exactly
 * Param<T>.
 */
#include "engine/module/ExportedParameter.hpp"

#include <cstddef>
#include <map>
#include <vector>

#include "common/Logger.hpp"
#include "engine/module/FilterType.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/module/WaveformType.hpp"
#include "engine/module/sequencer/PolyrhythmicSequencerCircle.hpp"
#include "engine/module/sequencer/SequencerTrack.hpp"
#include "engine/util/WavData.hpp"

namespace Engine::Module {

template <typename T> std::optional<T> exportedParam(const IModule& module, const char* name)
{
    const auto* parameters = dynamic_cast<const Parameters*>(&module);
    // A module that is not a Parameters counts as missing the parameter and logs the same line.
    const auto param = parameters ? parameters->getParam(name) : nullptr;
    if (!param) {
        LOG_ERROR("[JSONExporter] Missing param '%s' in module '%s'", name, module.getName().c_str());
        return std::nullopt;
    }
    // There is no conversion, so a Param<int> asked for as double yields null and the Bad type
    // line.
    const auto typed = std::dynamic_pointer_cast<Param<T>>(param);
    if (!typed) {
        LOG_ERROR("[JSONExporter] Bad type for param '%s' in module '%s'", name, module.getName().c_str());
        return std::nullopt;
    }
    // The value is copied into the optional, so for the vector and map types each call copies the
    // whole container.
    return typed->value;
}

// One explicit instantiation per value type the export reads, from float through the sample map
// keyed by int.
template std::optional<float> exportedParam<float>(const IModule&, const char*);
template std::optional<double> exportedParam<double>(const IModule&, const char*);
template std::optional<std::size_t> exportedParam<std::size_t>(const IModule&, const char*);
template std::optional<FilterType> exportedParam<FilterType>(const IModule&, const char*);
template std::optional<WaveformType> exportedParam<WaveformType>(const IModule&, const char*);
template std::optional<std::vector<int>> exportedParam<std::vector<int>>(const IModule&, const char*);
template std::optional<std::vector<PolyrhythmicSequencerCircle>>
exportedParam<std::vector<PolyrhythmicSequencerCircle>>(const IModule&, const char*);
template std::optional<std::vector<SequencerTrack>> exportedParam<std::vector<SequencerTrack>>(const IModule&,
                                                                                               const char*);
template std::optional<std::map<int, Util::WavData>> exportedParam<std::map<int, Util::WavData>>(const IModule&,
                                                                                                 const char*);

} // namespace Engine::Module
