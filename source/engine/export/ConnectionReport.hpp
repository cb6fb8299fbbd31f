#pragma once

#include <memory>
#include <vector>

#include "engine/export/ConnectionInfo.hpp"

namespace Engine {

class AudioGraph;

// One row per connection leaving each module's outputs, in module order, then
// one per unconnected input; an output with no connection gets a row to
// "none". The first module holding an input names the destination of a row.
std::vector<std::shared_ptr<ConnectionInfo>> reportConnections(const AudioGraph& graph);

// The report of the graph, or with a non-zero id of the inner graph of the
// instrument named "instrument_<id>" when there is one.
std::vector<std::shared_ptr<ConnectionInfo>> reportConnections(const AudioGraph& graph, int instrumentId);

} // namespace Engine
