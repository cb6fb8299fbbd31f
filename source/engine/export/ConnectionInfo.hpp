#pragma once

#include <string>

namespace Engine {

// One row of a graph's connection report. "none" stands for the missing end
// of an unconnected port, whose port name is then empty.
struct ConnectionInfo {
    std::string fromModule;
    std::string fromPort;
    std::string toModule;
    std::string toPort;
    std::string type; // "Audio", "Control", "Event" or "Unknown"
};

} // namespace Engine
