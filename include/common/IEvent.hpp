#pragma once

#include "common/IEventHandler.hpp"

namespace Common {

// An in-process engine event, handed to an event sink.
class IEvent {
public:
    virtual ~IEvent() = default;

    virtual void dispatch(IEventHandler& handler) = 0;
};

} // namespace Common
