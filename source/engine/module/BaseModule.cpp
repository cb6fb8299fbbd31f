/*
 * The defaults shared by modules: port lookup by name, a name built from the base name and the id,
 * and subscriptions that hold the module only weakly.
 */
#include "engine/module/BaseModule.hpp"

#include <utility>

#include "common/Console.hpp"
#include "common/EventDispatcher.hpp"
#include "engine/module/FirstNamed.hpp"

namespace Engine::Module {

// Module types that do their own work override this; the base only logs.
void BaseModule::process(AudioContext&)
{
    Common::Console::outBuffered("Processing audio context in BaseModule");
}

std::shared_ptr<Port::InputPort> BaseModule::getInputPort(const std::string& portName) const
{
    return firstNamed(inputs, portName);
}

std::shared_ptr<Port::OutputPort> BaseModule::getOutputPort(const std::string& portName) const
{
    return firstNamed(outputs, portName);
}

void BaseModule::setName(const std::string& baseName)
{
    // With base "echo" and id 7 the name is "echo_7"; before setId it ends in "_-1".
    name = baseName + "_" + std::to_string(id);
}

void BaseModule::subscribeWhileAlive(const std::string& messageType, SafeHandler handler)
{
    if (dispatcher == nullptr) {
        return;
    }
    std::weak_ptr<BaseModule> weakSelf = weak_from_this();
    // A module not owned by a std::shared_ptr fails here, before anything is subscribed.
    if (weakSelf.expired()) {
        throw std::bad_weak_ptr();
    }
    subscriptions.add(*dispatcher, messageType, [weakSelf, handler = std::move(handler)](const nlohmann::json& data) {
        // Holding the module for the call keeps it alive even if the handler
        // leads to its removal.
        if (const auto self = weakSelf.lock()) {
            handler(*self, data);
        }
    });
}

} // namespace Engine::Module
