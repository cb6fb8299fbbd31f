#pragma once

#include <string>

namespace Engine::Port {

// A named port carrying signals of one SignalType code. Ports are shared by a
// module and all of its copies, by the output ports linked to them and by the
// graph's connection records.
class Port {
public:
    Port(const std::string& name, int type);
    virtual ~Port() = default;

    std::string getName() const;
    int getType() const;

private:
    std::string name;
    int type;
};

} // namespace Engine::Port
