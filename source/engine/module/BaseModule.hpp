#pragma once

// The base of a module type: its ports, its parameters (with Parameters) and
// message handlers that never outlive it. A type's source file ends with its
// description and its registration with the factory (a whole example is in
// docs/module-types.md):
//
//   namespace {
//   constexpr ModuleType kType{"echo", exportParameters};
//   const ModuleRegistrar registrar(kType, createModule<EchoModule>);
//   }
//
// The factory creates it as echo_<id>, sets type, id and dispatcher, then
// calls subscribe(); copies made by clone() are never subscribed.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/Subscriptions.hpp"
#include "engine/module/IModule.hpp"

namespace Engine::Core {
class IEventEmitter;
}

namespace Engine::Module {

class BaseModule : public IModule, public std::enable_shared_from_this<BaseModule> {
public:
    BaseModule() = default;
    BaseModule(const BaseModule& other) = default;
    BaseModule& operator=(const BaseModule& other) = default;
    ~BaseModule() override = default;

    void process(AudioContext& context) override;

    const std::vector<std::shared_ptr<Port::InputPort>>& getInputs() const override { return inputs; }
    const std::vector<std::shared_ptr<Port::OutputPort>>& getOutputs() const override { return outputs; }
    std::shared_ptr<Port::InputPort> getInputPort(const std::string& portName) const override;
    std::shared_ptr<Port::OutputPort> getOutputPort(const std::string& portName) const override;

    void setEventDispatcher(EventDispatcher* eventDispatcher) override { dispatcher = eventDispatcher; }
    void subscribe() override {}

    std::string getName() const override { return name; }
    void setName(const std::string& baseName) override;
    void setType(const std::string& typeKey) override { type = typeKey; }
    std::string getType() const override { return type; }
    void setId(int moduleId) override { id = moduleId; }
    int getId() const override { return id; }

protected:
    using SafeHandler = std::function<void(BaseModule& self, const nlohmann::json& data)>;

    // Subscribes `handler` for messages of `messageType` for the module's
    // life: the module's destruction removes it from the dispatcher, and until
    // then it holds the module weakly, keeping it alive only for a call. The
    // module must be owned by a std::shared_ptr (the factory's are). Without a
    // dispatcher nothing is subscribed.
    void subscribeWhileAlive(const std::string& messageType, SafeHandler handler);

    template <typename Module>
    void subscribeWhileAlive(const std::string& messageType, void (Module::*handler)(const nlohmann::json& data))
    {
        subscribeWhileAlive(messageType, [handler](BaseModule& self, const nlohmann::json& data) {
            (static_cast<Module&>(self).*handler)(data);
        });
    }

    std::vector<std::shared_ptr<Port::InputPort>> inputs;
    std::vector<std::shared_ptr<Port::OutputPort>> outputs;
    std::string name = "BaseModule";
    std::string type;
    Core::IEventEmitter* eventEmitter = nullptr;
    int id = -1;
    EventDispatcher* dispatcher = nullptr;

private:
    // A copy (a clone) holds none of these.
    Subscriptions subscriptions;
};

} // namespace Engine::Module
