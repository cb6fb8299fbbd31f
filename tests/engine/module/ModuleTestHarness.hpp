#pragma once

// Shared by the module tests: a dispatcher whose sent messages are recorded
// and whose inbox is fed through a private segment, and helpers to feed and
// read module ports.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "engine/module/IModule.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/port/InputPort.hpp"
#include "engine/port/OutputPort.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/ControlSignal.hpp"
#include "engine/signal/EventSignal.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/LoopbackDispatcher.hpp"
#include "support/RecordingChannel.hpp"
#include "support/TestSegments.hpp"

namespace ModuleTest {

using nlohmann::json;

using RecordingChannel = TestSupport::RecordingChannel;

// The engine side of the messaging, with the GUI replaced by the test.
class MessageLoop {
public:
    MessageLoop() : inbox(segment.name, "audio"), dispatcher(&replies, &inbox) { inbox.startReaderThread(); }
    ~MessageLoop() { inbox.stopReaderThread(); }

    // Puts {"type", "data"} in the inbox and dispatches it; false when no
    // handler took it within a second. What a handler throws comes out here.
    bool deliver(const std::string& type, const json& data)
    {
        inbox.send(json{{"type", type}, {"data", data}}.dump());
        return TestSupport::waitUntil([this] {
            return dispatcher.processNextMessage();
        });
    }

    std::shared_ptr<Engine::Module::IModule> create(const std::string& type)
    {
        return ModuleFactory::getInstance().create(type, &dispatcher);
    }

    TestSupport::PrivateSegment segment{"qvModuleTest"};
    RecordingChannel replies;
    IPC::SharedMemory inbox;
    EventDispatcher dispatcher;
};

inline void pushAudio(Engine::Module::IModule& module, const std::string& port, std::vector<double> samples)
{
    const size_t count = samples.size();
    module.getInputPort(port)->push(std::make_shared<Engine::Signal::AudioSignal>(std::move(samples), count));
}

inline void pushControl(Engine::Module::IModule& module, const std::string& port, std::vector<double> values)
{
    module.getInputPort(port)->push(std::make_shared<Engine::Signal::ControlSignal>(std::move(values)));
}

// The samples of the last block sent through `port`; empty when none was sent.
inline std::vector<double> lastAudio(const Engine::Module::IModule& module, const std::string& port)
{
    const auto audio
        = std::dynamic_pointer_cast<Engine::Signal::AudioSignal>(module.getOutputPort(port)->getLastSignal());
    return audio ? audio->getSamples() : std::vector<double>{};
}

inline std::vector<double> lastControl(const Engine::Module::IModule& module, const std::string& port)
{
    const auto control
        = std::dynamic_pointer_cast<Engine::Signal::ControlSignal>(module.getOutputPort(port)->getLastSignal());
    return control ? control->getValues() : std::vector<double>{};
}

struct Note {
    int type;
    int note;
    int velocity;
    bool operator==(const Note&) const = default;
};

// Collects the note events sent through an output port.
class EventTap {
public:
    EventTap(const Engine::Module::IModule& module, const std::string& port)
        : input(std::make_shared<Engine::Port::InputPort>("tap", 3))
    {
        module.getOutputPort(port)->connect(input);
    }

    // The events sent since the last call, oldest first.
    std::vector<Note> take()
    {
        std::vector<Note> notes;
        while (const auto event = std::dynamic_pointer_cast<Engine::Signal::EventSignal>(input->receive())) {
            notes.push_back({event->getEventType(), event->getData()[0], event->getData()[1]});
        }
        return notes;
    }

private:
    std::shared_ptr<Engine::Port::InputPort> input;
};

} // namespace ModuleTest
