/*
 * Checks the engine's module registry against its classes. Every key must create an instance of
 * its class whose type is the key and whose name is key_id. Each registered ModuleType must be the
 * one its modules report through typeOf. The sound modules must expose a voice kernel, and names
 * that only resemble a key must be rejected. The fixture installs a creator for SilentBackend
 * before each test and clears it afterwards, because creating the audio output modules opens a
 * backend.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/AudioOutputBackendFactory.hpp"
#include "engine/core/IAudioOutputBackend.hpp"
#include "engine/module/ADSRModule.hpp"
#include "engine/module/ArpegiatorModule.hpp"
#include "engine/module/AudioOutModule.hpp"
#include "engine/module/DebugModule.hpp"
#include "engine/module/EnvelopeModule.hpp"
#include "engine/module/EventEmitter.hpp"
#include "engine/module/FilterModule.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/InstrumentAudioOutModule.hpp"
#include "engine/module/MixModule.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/module/ModuleType.hpp"
#include "engine/module/OscillatorModule.hpp"
#include "engine/module/PolyRhythmModule.hpp"
#include "engine/module/PolyrhythmicSequencerModule.hpp"
#include "engine/module/SamplerModule.hpp"
#include "engine/module/StepSequencerModule.hpp"

namespace {

using namespace Engine::Module;

// Creating the audio output opens a backend; this one opens no device.
class SilentBackend : public Engine::Core::IAudioOutputBackend {
public:
    // Reports a successful open and claims every sample written, so audio-out modules can be built
    // and run without a device.
    bool open() override { return true; }
    void close() override {}
    size_t write(const double*, size_t count) override { return count; }
};

class ModuleRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Engine::Core::AudioOutputBackendFactory::setCreator([] {
            return std::make_shared<SilentBackend>();
        });
    }
    // Resets the creator to null so later tests do not keep the silent backend.
    void TearDown() override { Engine::Core::AudioOutputBackendFactory::setCreator(nullptr); }
};

// The pointer form of dynamic_cast gives null instead of throwing, which turns "is this class"
// into a plain bool.
template <typename Class> bool isA(const IModule& module)
{
    return dynamic_cast<const Class*>(&module) != nullptr;
}

// Pairs a type key with a check that the created object is the expected class.
struct Registration {
    const char* type;
    std::function<bool(const IModule&)> madeRightClass;
};

TEST_F(ModuleRegistrationTest, EveryTypeKeyCreatesItsClass)
{
    // Fifteen keys. "arpegiator" is spelled as the registry spells it; the correct spelling is
    // expected to fail in NamesThatAreNotExactlyAKeyAreUnknown.
    const Registration registrations[] = {
        {"adsr", isA<ADSRModule>},
        {"arpegiator", isA<ArpegiatorModule>},
        {"audio_out", isA<AudioOutModule>},
        {"debug", isA<DebugModule>},
        {"envelope", isA<EnvelopeModule>},
        {"event_emitter", isA<EventEmitter>},
        {"filter", isA<FilterModule>},
        {"instrument", isA<Instrument>},
        {"instrument_audio_out", isA<InstrumentAudioOutModule>},
        {"mix", isA<MixModule>},
        {"oscillator", isA<OscillatorModule>},
        {"poly_rhythm", isA<PolyRhythmModule>},
        {"polyrhythmic_sequencer", isA<PolyrhythmicSequencerModule>},
        {"sampler", isA<SamplerModule>},
        {"step_sequencer", isA<StepSequencerModule>},
    };
    for (const Registration& registration : registrations) {
        SCOPED_TRACE(registration.type);
        // Exactly one registry entry per key; a key registered twice or not at all fails here.
        EXPECT_EQ(ModuleFactory::registry().count(registration.type), 1U);
        std::shared_ptr<IModule> module;
        // An ASSERT inside the loop returns from the whole test, so a throwing key stops the keys
        // after it from being checked.
        ASSERT_NO_THROW(module = ModuleFactory::getInstance().create(registration.type, nullptr));
        ASSERT_NE(module, nullptr);
        EXPECT_TRUE(registration.madeRightClass(*module));
        EXPECT_EQ(module->getType(), registration.type);
        // For example, the oscillator with id 3 must be named "oscillator_3".
        EXPECT_EQ(module->getName(), std::string(registration.type) + "_" + std::to_string(module->getId()));
    }
}

// A type's description is registered under its key, and its modules hand the
// same description to visitors; the debug, event-emitter and polyrhythm
// modules are reached by no visitor and register none.
TEST_F(ModuleRegistrationTest, ModulesDescribeThemselvesAsTheTypeTheyAreRegisteredAs)
{
    const auto& types = ModuleFactory::types();
    // Walks every registered key rather than a fixed list, so a newly registered module type is
    // checked without editing this test.
    for (const auto& [key, creator] : ModuleFactory::registry()) {
        SCOPED_TRACE(key);
        const auto module = ModuleFactory::getInstance().create(key, nullptr);
        const ModuleType* described = typeOf(*module);
        // These three keys are expected to have no description at all, neither from typeOf nor in
        // types().
        const bool unvisited = key == "debug" || key == "event_emitter" || key == "poly_rhythm";
        if (unvisited) {
            EXPECT_EQ(described, nullptr);
            EXPECT_EQ(types.count(key), 0U);
            continue;
        }
        ASSERT_NE(described, nullptr);
        EXPECT_EQ(std::string(described->key), key);
        ASSERT_EQ(types.count(key), 1U);
        // Compared by pointer: the module must hand out the very object registered under its key,
        // not an equal copy.
        EXPECT_EQ(types.at(key), described);
    }
}

TEST_F(ModuleRegistrationTest, TheSoundModulesBringAKernelForSeveralVoices)
{
    // A non-null voiceKernelOf is expected for these five keys.
    for (const char* key : {"adsr", "envelope", "filter", "instrument_audio_out", "oscillator"}) {
        SCOPED_TRACE(key);
        const auto module = ModuleFactory::getInstance().create(key, nullptr);
        EXPECT_NE(voiceKernelOf(*module), nullptr);
    }
    // These four are expected to report no voice kernel.
    for (const char* key : {"mix", "sampler", "instrument", "step_sequencer"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(voiceKernelOf(*ModuleFactory::getInstance().create(key, nullptr)), nullptr);
    }
}

TEST_F(ModuleRegistrationTest, NamesThatAreNotExactlyAKeyAreUnknown)
{
    // Matching is exact and case-sensitive: the correct spelling "arpeggiator", a capitalised key,
    // the empty string and "mixer" all throw.
    for (const char* type : {"arpeggiator", "ADSR", "", "Filter", "mixer"}) {
        SCOPED_TRACE(type);
        EXPECT_THROW(ModuleFactory::getInstance().create(type, nullptr), std::runtime_error);
    }
}

} // namespace
