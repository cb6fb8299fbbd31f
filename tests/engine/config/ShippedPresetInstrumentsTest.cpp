// Every preset the program ships must load and build into an instrument that
// sounds, without a single warning.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/AudioContext.hpp"
#include "engine/config/InstrumentBuilder.hpp"
#include "engine/config/InstrumentConfig.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"

namespace fs = std::filesystem;

namespace {

// Keeps only regular files with a .json extension (a symlink to a regular file counts), sorted so
// that cases run and fail in a stable order.
std::vector<fs::path> shippedPresets()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(QV_SOURCE_DIR) / "presets")) {
        if (entry.is_regular_file() && entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The peak of the first blocks after a note-on, every sample checked for being finite.
double peakAfterNoteOn(Engine::Module::Instrument& instrument, int blocks)
{
    // Middle C at velocity 100 goes to input 0 before the first block, so the note sounds from the
    // first processed block.
    instrument.getInputs().at(0)->push(
        std::make_shared<Engine::Signal::EventSignal>(Engine::Signal::EventType::NoteOn, 60, 100));
    AudioContext context;
    double peak = 0.0;
    for (int i = 0; i < blocks; ++i) {
        instrument.process(context);
        const auto block
            = std::dynamic_pointer_cast<Engine::Signal::AudioSignal>(instrument.getOutputs().at(0)->getLastSignal());
        // Returns -1 for output that is not an audio block or for a non-finite sample, either of
        // which fails the peak check in the test.
        if (!block) {
            return -1.0;
        }
        for (const double sample : block->getSamples()) {
            if (!std::isfinite(sample)) {
                return -1.0;
            }
            peak = std::max(peak, std::abs(sample));
        }
    }
    return peak;
}

} // namespace

TEST(ShippedPresetInstrumentsTest, EveryPresetBuildsAndSounds)
{
    const auto presets = shippedPresets();
    // Requiring at least five presets catches a wrong or empty preset directory, which would
    // otherwise pass with no cases.
    ASSERT_GE(presets.size(), 5u);
    for (const auto& path : presets) {
        SCOPED_TRACE(path.filename().string());
        const auto config = Engine::Config::loadInstrumentConfig(path);
        Engine::Config::InstrumentBuilder builder(&ModuleFactory::getInstance(), nullptr);
        ::testing::internal::CaptureStderr();
        const auto built = builder.buildInstrument(config);
        const auto output = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("Warning")));

        const auto instrument = std::dynamic_pointer_cast<Engine::Module::Instrument>(built);
        ASSERT_TRUE(instrument);
        // Every configured module must appear once in the built graph.
        EXPECT_EQ(instrument->getGraph().getModules().size(), config.modules.size());
        ASSERT_TRUE(instrument->getGraph().findModule("instrument_audio_out"));
        const double peak = peakAfterNoteOn(*instrument, 8);
        // The peak must lie in (1e-3, 1]: the note is audible yet stays within full scale.
        EXPECT_GT(peak, 1e-3);
        EXPECT_LE(peak, 1.0);
    }
}
