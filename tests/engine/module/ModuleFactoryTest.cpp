/*
 * Exercises how the module factory builds modules: three registrars at namespace scope register
 * creator lambdas, two of them under the same key, and each test calls create() and inspects the
 * result. RecordingModule copies what it can see of itself into a SubscribeView when the factory
 * calls subscribe(), so a test can compare that snapshot with the finished module. Ids come from
 * one counter for the whole process, so most tests compare ids relative to a module made in the
 * same test. The death test is the exception: it runs in a fresh process where no module exists
 * yet.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/EventDispatcher.hpp"
#include "engine/module/BaseModule.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/module/ModuleRegistrar.hpp"

namespace {

using Engine::Module::BaseModule;
using Engine::Module::IModule;

// What a module saw of itself when the factory called subscribe().
struct SubscribeView {
    // The name handed to the constructor by the creator; the last test expects it to equal
    // getName(), so the factory must pass the final name in rather than rename the module
    // afterwards.
    std::string constructedAs;
    std::string type;
    int id = 0;
    // The dispatcher the module held during subscribe(); expected to be the pointer given to
    // create().
    EventDispatcher* dispatcher = nullptr;
    // True when weak_from_this() was not expired, meaning a shared_ptr already owned the module
    // when subscribe() ran.
    bool ownedBySharedPointer = false;
};

class RecordingModule : public BaseModule {
public:
    // The parameter `maker` shadows the member; the initializer moves the parameter into the
    // member. `name` is set in the body because it belongs to BaseModule.
    RecordingModule(std::string moduleName, std::string maker) : maker(std::move(maker))
    {
        name = std::move(moduleName);
        view.constructedAs = name;
    }
    IModule* clone() const override { return new RecordingModule(*this); }
    void process(AudioContext&) override {}
    void accept(Engine::IVisitor&) override {}
    void subscribe() override
    {
        view.type = getType();
        view.id = getId();
        view.dispatcher = dispatcher;
        // weak_from_this() expires only while no shared_ptr owns the object, so a subscribe() made
        // before wrapping would record false here.
        view.ownedBySharedPointer = !weak_from_this().expired();
    }

    // Which registration's lambda built the module: "first", "second" or "other".
    std::string maker;
    SubscribeView view;
};

// Namespace-scope constants, so these registrations run during static initialization, before any
// test. The second one reuses "factory_probe", and TheFirstRegistrationOfAKeyWins expects it to be
// ignored.
const ModuleRegistrar firstRegistration("factory_probe", [](std::string name) {
    return std::make_shared<RecordingModule>(std::move(name), "first");
});
const ModuleRegistrar secondRegistration("factory_probe", [](std::string name) {
    return std::make_shared<RecordingModule>(std::move(name), "second");
});
const ModuleRegistrar otherRegistration("factory_other", [](std::string name) {
    return std::make_shared<RecordingModule>(std::move(name), "other");
});

RecordingModule& recording(const std::shared_ptr<IModule>& module)
{
    // A reference dynamic_cast throws std::bad_cast rather than returning null when the module is
    // not a RecordingModule.
    return dynamic_cast<RecordingModule&>(*module);
}

std::shared_ptr<IModule> create(const std::string& type)
{
    return ModuleFactory::getInstance().create(type, nullptr);
}

TEST(ModuleFactoryTest, ModulesAreNamedByKeyAndConsecutiveIdsOfAnyKey)
{
    const auto first = create("factory_probe");
    const auto second = create("factory_other");
    const auto third = create("factory_probe");

    EXPECT_EQ(second->getId(), first->getId() + 1);
    EXPECT_EQ(third->getId(), first->getId() + 2);
    EXPECT_EQ(first->getName(), "factory_probe_" + std::to_string(first->getId()));
    EXPECT_EQ(second->getName(), "factory_other_" + std::to_string(second->getId()));
}

TEST(ModuleFactoryTest, TheFirstModuleOfARunGetsIdOne)
{
    // The threadsafe style re-runs the test binary for the child, so no module exists there yet.
    // The child reports through its exit code because assertion failures inside it are not passed
    // back.
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, with no module made yet
    EXPECT_EXIT(
        {
            const auto module = create("factory_probe");
            std::exit(module->getId() == 1 && module->getName() == "factory_probe_1" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ModuleFactoryTest, UnknownKeysFailWithoutUsingUpAnId)
{
    // Ids are shared with the other tests, so the baseline is a module made here. The final check
    // expects before + 1, which shows that none of the four failed keys took an id.
    const int before = create("factory_probe")->getId();
    for (const char* key : {"", "Factory_probe", "factory_probe ", "factory"}) {
        try {
            create(key);
            ADD_FAILURE() << "created a module for '" << key << "'";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), std::string("ModuleFactory::create - unknown module: ") + key);
        }
    }
    EXPECT_EQ(create("factory_probe")->getId(), before + 1);
}

TEST(ModuleFactoryTest, TheFirstRegistrationOfAKeyWins)
{
    EXPECT_EQ(recording(create("factory_probe")).maker, "first");
    // Only one entry exists for the key, so the duplicate registration was dropped rather than
    // stored beside the first.
    EXPECT_EQ(ModuleFactory::registry().count("factory_probe"), 1u);
}

TEST(ModuleFactoryTest, ModuleIsSetUpBeforeItSubscribes)
{
    EventDispatcher engineDispatcher(nullptr, nullptr);
    EventDispatcher* dispatcher = &engineDispatcher;
    const auto module = ModuleFactory::getInstance().create("factory_other", dispatcher);
    const SubscribeView& view = recording(module).view;

    EXPECT_EQ(view.constructedAs, module->getName());
    EXPECT_EQ(view.type, "factory_other");
    EXPECT_EQ(view.id, module->getId());
    EXPECT_EQ(view.dispatcher, dispatcher);
    EXPECT_TRUE(view.ownedBySharedPointer);
    EXPECT_EQ(module->getType(), "factory_other");
}

} // namespace
