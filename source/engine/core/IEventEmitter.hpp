#pragma once

#include <memory>

#include "common/IEvent.hpp"

namespace Engine::Core {

// A sink for in-process engine events.
class IEventEmitter {
public:
    virtual ~IEventEmitter() = default;

    // Takes ownership of the event.
    virtual void emit(std::unique_ptr<Common::IEvent> event) = 0;
};

} // namespace Engine::Core
