/*
 * Stores a port's name and SignalType code, both fixed at construction; getName returns a copy of
 * the name.
 */
#include "engine/port/Port.hpp"

namespace Engine::Port {

Port::Port(const std::string& name, int type) : name(name), type(type) {}

std::string Port::getName() const
{
    return name;
}

int Port::getType() const
{
    return type;
}

} // namespace Engine::Port
