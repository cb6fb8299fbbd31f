#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/AudioContext.hpp"
#include "engine/port/InputPort.hpp"
#include "engine/port/OutputPort.hpp"

class EventDispatcher;

namespace Engine {
class IVisitor;
}

namespace Engine::Module {

// What the graph, the factory, the instrument builder, the exporter and the
// engine know of a module. BaseModule implements everything but clone and accept.
class IModule {
public:
    virtual ~IModule() = default;

    // A new copy sharing this module's ports and parameters, with run state of
    // its own and no message handlers. The caller owns it.
    virtual IModule* clone() const = 0;
    // Produces one block; called once per pass of the module's graph.
    virtual void process(AudioContext& context) = 0;

    virtual const std::vector<std::shared_ptr<Port::InputPort>>& getInputs() const = 0;
    virtual const std::vector<std::shared_ptr<Port::OutputPort>>& getOutputs() const = 0;
    // The first port named exactly `name`, or an empty pointer.
    virtual std::shared_ptr<Port::InputPort> getInputPort(const std::string& name) const = 0;
    virtual std::shared_ptr<Port::OutputPort> getOutputPort(const std::string& name) const = 0;

    virtual void setEventDispatcher(EventDispatcher* dispatcher) = 0;
    // Registers the module's message handlers; only the factory calls it.
    virtual void subscribe() = 0;

    virtual std::string getName() const = 0;
    // The name becomes baseName + "_" + the current id.
    virtual void setName(const std::string& baseName) = 0;
    virtual void setType(const std::string& type) = 0;
    virtual std::string getType() const = 0;
    virtual void setId(int id) = 0;
    virtual int getId() const = 0;

    virtual void accept(IVisitor& visitor) = 0;
};

} // namespace Engine::Module
