/*
 * Holds the two port pointers of one link record; the getters return shared_ptr copies, so each
 * caller shares ownership of the ports.
 */
#include "engine/port/Connection.hpp"

#include <utility>

namespace Engine::Port {

Connection::Connection(std::shared_ptr<OutputPort> source, std::shared_ptr<InputPort> destination)
    : source(std::move(source))
    , destination(std::move(destination))
{
}

std::shared_ptr<OutputPort> Connection::getSource() const
{
    return source;
}

std::shared_ptr<InputPort> Connection::getDestination() const
{
    return destination;
}

} // namespace Engine::Port
