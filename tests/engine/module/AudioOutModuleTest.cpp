/*
 * Checks the audio output module against a fake backend from the backend factory that counts
 * opens, closes and destructions and keeps a copy of each written block. SetUp installs a creator
 * that makes a new RecordingBackend over the fixture's shared Recording, so the counts outlive
 * every backend, and TearDown clears the creator again. The tests cover creation through the
 * module factory, a failed open, a creator that returns no backend, one queued block written per
 * pass, dropped non-audio signals, and one backend shared by copies until the last copy is gone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/EventDispatcher.hpp"
#include "engine/core/AudioOutputBackendFactory.hpp"
#include "engine/module/AudioOutModule.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/SignalType.hpp"

using Engine::Core::AudioOutputBackendFactory;
using Engine::Module::AudioOutModule;
using Engine::Signal::AudioSignal;

namespace {

// What the fake backends of one test saw.
struct Recording {
    // Returned by open; a test sets it to false to make the device fail to open.
    bool openSucceeds = true;
    int opens = 0;
    int closes = 0;
    int destroyed = 0;
    std::vector<std::vector<double>> writes;
};

class RecordingBackend : public Engine::Core::IAudioOutputBackend {
public:
    explicit RecordingBackend(std::shared_ptr<Recording> recording) : recording(std::move(recording)) {}
    ~RecordingBackend() override { ++recording->destroyed; }

    bool open() override
    {
        ++recording->opens;
        return recording->openSucceeds;
    }
    void close() override { ++recording->closes; }
    size_t write(const double* samples, size_t count) override
    {
        // Copies the samples, so later checks do not depend on the caller's buffer, and reports
        // all of them as written.
        recording->writes.emplace_back(samples, samples + count);
        return count;
    }

private:
    std::shared_ptr<Recording> recording;
};

class AudioOutModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AudioOutputBackendFactory::setCreator([recording = recording] {
            return std::make_shared<RecordingBackend>(recording);
        });
    }
    void TearDown() override { AudioOutputBackendFactory::setCreator(nullptr); }

    static std::shared_ptr<AudioSignal> block(double value)
    {
        // One 512-sample block with every sample set to value, so a write can be compared whole.
        return std::make_shared<AudioSignal>(std::vector<double>(512, value), 512);
    }

    std::shared_ptr<Recording> recording = std::make_shared<Recording>();
    AudioContext context;
};

TEST_F(AudioOutModuleTest, CreationOpensTheBackendAndAddsOneAudioInput)
{
    EventDispatcher dispatcher(nullptr, nullptr);
    const auto module = ModuleFactory::getInstance().create("audio_out", &dispatcher);
    ASSERT_NE(std::dynamic_pointer_cast<AudioOutModule>(module), nullptr);
    EXPECT_EQ(recording->opens, 1);
    ASSERT_EQ(module->getInputs().size(), 1u);
    EXPECT_EQ(module->getInputs()[0]->getName(), "AudioIn");
    EXPECT_EQ(module->getInputs()[0]->getType(), Engine::Signal::SignalType::Audio);
    EXPECT_TRUE(module->getOutputs().empty());
}

// A device that does not open is waited for: the module is made over its
// backend, which goes on trying from its writes, and says it did not open.
TEST_F(AudioOutModuleTest, AFailedOpenStillMakesTheModuleAndSaysSo)
{
    recording->openSucceeds = false;
    {
        AudioOutModule module("audio_out_1");
        EXPECT_FALSE(module.openedItsDevice());
        // The backend is opened once in the constructor even though that open fails.
        EXPECT_EQ(recording->opens, 1);
        module.getInputs()[0]->push(block(0.25));
        module.process(context);
        EXPECT_EQ(recording->writes.size(), 1u) << "the backend is handed the blocks to try with";
    }
    // Leaving the scope destroys the module and its backend exactly once.
    EXPECT_EQ(recording->destroyed, 1);
    recording->openSucceeds = true;
    AudioOutModule opened("audio_out_2");
    EXPECT_TRUE(opened.openedItsDevice());
}

TEST_F(AudioOutModuleTest, WithoutABackendCreationThrows)
{
    AudioOutputBackendFactory::setCreator([] {
        return std::shared_ptr<Engine::Core::IAudioOutputBackend>();
    });
    try {
        AudioOutModule module("audio_out_1");
        FAIL() << "the constructor must throw";
    } catch (const std::runtime_error& error) {
        // The exact message text is compared, so rewording it breaks this test.
        EXPECT_STREQ(error.what(), "Failed to open ALSA output backend");
    }
}

TEST_F(AudioOutModuleTest, EachPassWritesTheOldestQueuedBlock)
{
    AudioOutModule module("audio_out_1");
    module.process(context);
    // With an empty queue, a pass writes nothing.
    EXPECT_TRUE(recording->writes.empty());

    module.getInputs()[0]->push(block(0.25));
    module.getInputs()[0]->push(block(0.5));
    // Two blocks are queued but only one is written per pass, oldest first.
    module.process(context);
    ASSERT_EQ(recording->writes.size(), 1u);
    EXPECT_EQ(recording->writes[0], std::vector<double>(512, 0.25));

    module.process(context);
    ASSERT_EQ(recording->writes.size(), 2u);
    EXPECT_EQ(recording->writes[1], std::vector<double>(512, 0.5));
}

TEST_F(AudioOutModuleTest, NonAudioSignalIsDropped)
{
    AudioOutModule module("audio_out_1");
    module.getInputs()[0]->push(std::make_shared<Engine::Signal::EventSignal>(0, 60, 100));
    module.getInputs()[0]->push(block(0.1));
    // The first pass takes the event signal and writes nothing; the audio block behind it waits
    // for the second pass.
    module.process(context);
    EXPECT_TRUE(recording->writes.empty());
    module.process(context);
    EXPECT_EQ(recording->writes.size(), 1u);
}

TEST_F(AudioOutModuleTest, CopiesShareTheBackendUntilTheLastOneGoes)
{
    auto module = std::make_unique<AudioOutModule>("audio_out_1");
    std::unique_ptr<Engine::Module::IModule> copy(module->clone());
    EXPECT_EQ(dynamic_cast<AudioOutModule&>(*copy).getBackend(), module->getBackend());

    // Only the last holder destroys the backend: dropping the copy leaves it alive and unclosed,
    // and opens stays at 1 because clone does not open a second backend.
    copy.reset();
    EXPECT_EQ(recording->destroyed, 0) << "destroying a copy must leave the shared stream open";
    EXPECT_EQ(recording->closes, 0);
    module->getInputs()[0]->push(block(0.3));
    module->process(context);
    EXPECT_EQ(recording->writes.size(), 1u);

    module.reset();
    EXPECT_EQ(recording->destroyed, 1);
    EXPECT_EQ(recording->opens, 1);
}

} // namespace
