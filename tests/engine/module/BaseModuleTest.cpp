/*
 * Exercises the shared module base through GainModule, a small subclass with two inputs both named
 * "in", one output, a gain parameter and a block counter kept per copy. The tests check the
 * default name, type and id, port lookup by the first exact match, names built from the current
 * id, and clones that share port and parameter objects while their run state starts over. The
 * handler tests subscribe modules to a loopback dispatcher. They check that a handler reads the
 * module's current name, does nothing once its module is gone, is not copied to clones, and is
 * never registered without a dispatcher.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "engine/module/BaseModule.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"
#include "support/LoopbackDispatcher.hpp"

namespace {

using Engine::Module::BaseModule;
using Engine::Module::IModule;
using Engine::Module::Param;
using Engine::Module::Parameters;
using Engine::Port::InputPort;
using Engine::Port::OutputPort;
namespace SignalType = Engine::Signal::SignalType;
using TestSupport::LoopbackDispatcher;

// A module with two same-named inputs, one parameter and a block counter as
// its run state, which a copy starts afresh.
class GainModule : public BaseModule, public Parameters {
public:
    explicit GainModule(std::string moduleName)
    {
        name = std::move(moduleName);
        inputs.push_back(std::make_shared<InputPort>("in", SignalType::Audio));
        inputs.push_back(std::make_shared<InputPort>("in", SignalType::Control));
        outputs.push_back(std::make_shared<OutputPort>("out", SignalType::Audio));
        params.push_back(std::make_shared<Param<double>>("gain", 1.0));
    }
    // Copies only the two bases, so blocks and namesHeard start empty in each clone.
    GainModule(const GainModule& other) : BaseModule(other), Parameters(other) {}

    IModule* clone() const override { return new GainModule(*this); }
    void process(AudioContext&) override { ++blocks; }
    void accept(Engine::IVisitor&) override {}

    // Registers onSetGain for "set_gain" through subscribeWhileAlive; the handler tests show it is
    // skipped once the module is destroyed and registers nothing if no dispatcher is set yet.
    void subscribe() override { subscribeWhileAlive("set_gain", &GainModule::onSetGain); }

    // Exposes the base setters so the fixture can wire a module to the loopback dispatcher before
    // subscribing.
    void giveDispatcherAndId(EventDispatcher* eventDispatcher, int moduleId)
    {
        setEventDispatcher(eventDispatcher);
        setId(moduleId);
    }

    int blocks = 0;
    std::vector<std::string> namesHeard;

private:
    // Records the name at delivery time, then writes the shared gain parameter; data.at throws if
    // "gain" is missing.
    void onSetGain(const nlohmann::json& data)
    {
        namesHeard.push_back(getName());
        std::dynamic_pointer_cast<Param<double>>(getParam("gain"))->value = data.at("gain").get<double>();
    }
};

double gainOf(const Parameters& module)
{
    return std::dynamic_pointer_cast<Param<double>>(module.getParam("gain"))->value;
}

TEST(BaseModuleTest, DefaultsBeforeTheFactorySetsAnything)
{
    const GainModule module("gain");
    EXPECT_EQ(module.getName(), "gain");
    EXPECT_EQ(module.getType(), "");
    EXPECT_EQ(module.getId(), -1);
}

TEST(BaseModuleTest, PortLookupTakesTheFirstExactName)
{
    const GainModule module("gain");
    // Two inputs are named "in", and lookup returns the first, the Audio one; names must match
    // case and whitespace exactly, and output lookup never searches inputs.
    EXPECT_EQ(module.getInputPort("in"), module.getInputs()[0]);
    EXPECT_EQ(module.getOutputPort("out"), module.getOutputs()[0]);
    for (const char* missing : {"", "In", "in ", "out"}) {
        EXPECT_EQ(module.getInputPort(missing), nullptr) << missing;
    }
    EXPECT_EQ(module.getOutputPort("in"), nullptr);
}

TEST(BaseModuleTest, SetNameAppendsTheCurrentId)
{
    GainModule module("gain");
    module.setName("osc");
    // setName appends the id held at that moment, which is -1 before one is given, and setId alone
    // does not rename.
    EXPECT_EQ(module.getName(), "osc_-1");
    module.setId(7);
    EXPECT_EQ(module.getName(), "osc_-1");
    module.setName("osc");
    EXPECT_EQ(module.getName(), "osc_7");
}

TEST(BaseModuleTest, CopiesSharePortsAndParametersButNotRunState)
{
    GainModule original("gain");
    original.setType("gain");
    original.setId(3);
    AudioContext context;
    original.process(context);

    std::unique_ptr<IModule> copyModule(original.clone());
    auto& copy = dynamic_cast<GainModule&>(*copyModule);

    EXPECT_EQ(copy.getInputs(), original.getInputs());
    EXPECT_EQ(copy.getOutputs(), original.getOutputs());
    EXPECT_EQ(copy.getName(), "gain");
    EXPECT_EQ(copy.getType(), "gain");
    EXPECT_EQ(copy.getId(), 3);
    EXPECT_EQ(copy.getParam("gain"), original.getParam("gain"));
    EXPECT_EQ(copy.blocks, 0);

    const auto block = std::make_shared<Engine::Signal::AudioSignal>(std::vector<double>{1.0}, 1);
    // Pushing into the original's port and receiving from the copy's port returns the same block,
    // so both hold the same port object.
    original.getInputPort("in")->push(block);
    EXPECT_EQ(copy.getInputPort("in")->receive(), block);

    // The parameter is shared too: a change made after cloning shows in the earlier copy and
    // carries into a later one.
    std::dynamic_pointer_cast<Param<double>>(original.getParam("gain"))->value = 0.25;
    std::unique_ptr<IModule> laterCopy(original.clone());
    EXPECT_EQ(gainOf(copy), 0.25);
    EXPECT_EQ(gainOf(dynamic_cast<GainModule&>(*laterCopy)), 0.25);
}

TEST(BaseModuleTest, BaseProcessOnlyPrintsItsLine)
{
    class PlainModule : public BaseModule {
    public:
        IModule* clone() const override { return new PlainModule(*this); }
        void accept(Engine::IVisitor&) override {}
    };
    PlainModule module;
    AudioContext context;
    testing::internal::CaptureStdout();
    module.process(context);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Processing audio context in BaseModule\n");
    EXPECT_EQ(module.getName(), "BaseModule");
    // The context defaults are checked after process, so the base process leaves them unchanged.
    EXPECT_EQ(context.bufferSize, 512);
    EXPECT_EQ(context.sampleRate, 44100);
    EXPECT_EQ(context.frequency, 440.0);
    EXPECT_FALSE(context.gate);
}

class BaseModuleHandlerTest : public testing::Test {
protected:
    std::shared_ptr<GainModule> subscribedModule(int moduleId)
    {
        auto module = std::make_shared<GainModule>("gain_" + std::to_string(moduleId));
        module->giveDispatcherAndId(&loopback.dispatcher, moduleId);
        module->subscribe();
        return module;
    }

    LoopbackDispatcher loopback;
};

TEST_F(BaseModuleHandlerTest, HandlerReadsTheNameTheModuleHasWhenTheMessageArrives)
{
    auto module = subscribedModule(4);
    // Renamed after subscribing, yet the handler reports lead_4, because it reads the name when
    // the message arrives.
    module->setName("lead");

    ASSERT_TRUE(loopback.deliver("set_gain", {{"gain", 0.5}}));

    EXPECT_EQ(module->namesHeard, std::vector<std::string>{"lead_4"});
    EXPECT_EQ(gainOf(*module), 0.5);
}

TEST_F(BaseModuleHandlerTest, HandlerOfADestroyedModuleDoesNothing)
{
    auto dropped = subscribedModule(5);
    // Holding the parameter keeps it alive after its module goes, so the check below can show that
    // the dropped handler never wrote 0.75.
    const auto sharedGain = dropped->getParam("gain");
    auto kept = subscribedModule(6);
    dropped.reset();

    // The dropped module's handler is still registered and runs first; under
    // AddressSanitizer any touch of the freed module would abort here.
    ASSERT_TRUE(loopback.deliver("set_gain", {{"gain", 0.75}}));

    EXPECT_EQ(std::dynamic_pointer_cast<Param<double>>(sharedGain)->value, 1.0);
    EXPECT_EQ(kept->namesHeard.size(), 1u);
    EXPECT_EQ(gainOf(*kept), 0.75);
}

TEST_F(BaseModuleHandlerTest, CopiesOfASubscribedModuleHaveNoHandlersOfTheirOwn)
{
    auto module = subscribedModule(8);
    std::unique_ptr<IModule> copyModule(module->clone());

    ASSERT_TRUE(loopback.deliver("set_gain", {{"gain", 0.1}}));

    EXPECT_EQ(module->namesHeard.size(), 1u);
    EXPECT_TRUE(dynamic_cast<GainModule&>(*copyModule).namesHeard.empty());
    // The copy hears no message itself but sees 0.1 through the parameter it shares with the
    // original.
    EXPECT_EQ(gainOf(dynamic_cast<GainModule&>(*copyModule)), 0.1);
}

TEST_F(BaseModuleHandlerTest, SubscribingWithoutADispatcherRegistersNothing)
{
    auto early = std::make_shared<GainModule>("early");
    // Subscribing before a dispatcher is set does not throw, and it is not replayed when a
    // dispatcher is given later.
    EXPECT_NO_THROW(early->subscribe());
    early->giveDispatcherAndId(&loopback.dispatcher, 9);
    auto subscribed = subscribedModule(10);

    ASSERT_TRUE(loopback.deliver("set_gain", {{"gain", 0.3}}));

    EXPECT_TRUE(early->namesHeard.empty());
    EXPECT_EQ(gainOf(*early), 1.0);
    EXPECT_EQ(gainOf(*subscribed), 0.3);
}

} // namespace
