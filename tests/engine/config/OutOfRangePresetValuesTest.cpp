// Every numeric value of every shipped preset, replaced by one out of range
// (or of another JSON type), is kept within its parameter's range, told in one
// warning, and leaves no constant offset on the instrument's output.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ParameterRanges.hpp"
#include "engine/AudioContext.hpp"
#include "engine/config/InstrumentBuilder.hpp"
#include "engine/config/InstrumentConfig.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "support/CapturedStderr.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kWarning = "Warning: Values out of range in instrument ";
// A constant offset: at most 1e-3 of full scale, or, for a tone whose
// waveform is not symmetric (a bright sawtooth through a resonant filter),
// a twentieth of its own level; a tone stuck at 0 Hz has its level as mean.
constexpr double kMostMean = 1e-3;
constexpr double kMostMeanOfRms = 0.05;

struct Range {
    double low;
    double high;
};

Range rangeOf(const std::string& name)
{
    return {Common::boundedParameter(name, -std::numeric_limits<double>::max()),
            Common::boundedParameter(name, std::numeric_limits<double>::max())};
}

// The values put in place of each number: the far ends of a double, -1, a
// huge integer, and the doubles just outside the range.
std::vector<json> outOfRangeValues(const std::string& name)
{
    const Range range = rangeOf(name);
    return {1e308,
            -1e308,
            -1.0,
            json(std::numeric_limits<std::int64_t>::max()),
            std::nextafter(range.high, std::numeric_limits<double>::infinity()),
            std::nextafter(range.low, -std::numeric_limits<double>::infinity())};
}

std::vector<fs::path> shippedPresets()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(QV_SOURCE_DIR) / "presets")) {
        if (entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// One second of output with a note held from its start.
struct Second {
    // Each sample weighted by a Hann window over the second: a constant
    // offset counts whole, while the part period at either end of a tone, and
    // the onset of the note, count next to nothing.
    double mean = 0.0;
    double rms = 0.0;
};

Second playASecond(Engine::Module::Instrument& instrument)
{
    instrument.getInputs().at(0)->push(
        std::make_shared<Engine::Signal::EventSignal>(Engine::Signal::EventType::NoteOn, 60, 100));
    AudioContext context;
    const int blocks = static_cast<int>(context.sampleRate) / context.bufferSize;
    const double frames = static_cast<double>(blocks * context.bufferSize);
    double sum = 0.0;
    double squares = 0.0;
    double weights = 0.0;
    std::size_t frame = 0;
    Second second;
    for (int i = 0; i < blocks; ++i) {
        instrument.process(context);
        const auto block
            = std::dynamic_pointer_cast<Engine::Signal::AudioSignal>(instrument.getOutputs().at(0)->getLastSignal());
        if (!block) {
            second.mean = std::numeric_limits<double>::infinity();
            return second;
        }
        for (const double sample : block->getSamples()) {
            const double weight = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(frame++) / frames);
            sum += weight * sample;
            squares += sample * sample;
            weights += weight;
        }
    }
    second.mean = sum / weights;
    second.rms = std::sqrt(squares / frames);
    return second;
}

std::shared_ptr<Engine::Module::ParamBase> paramOf(Engine::Module::Instrument& instrument, const std::string& module,
                                                   const std::string& name)
{
    const auto found = instrument.getGraph().findModule(module);
    const auto* parameters = dynamic_cast<const Engine::Module::Parameters*>(found.get());
    return parameters != nullptr ? parameters->getParam(name) : nullptr;
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class OutOfRangePresetValues : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(folder); }

    fs::path write(const json& preset)
    {
        fs::create_directories(folder);
        const fs::path path = folder / "preset.json";
        std::ofstream(path) << preset.dump();
        return path;
    }

    fs::path folder = fs::temp_directory_path() / ("qv-out-of-range-" + std::to_string(::getpid()));
};

} // namespace

TEST_F(OutOfRangePresetValues, AreKeptInRangeWithOneWarningAndLeaveNoOffset)
{
    int cases = 0;
    for (const fs::path& file : shippedPresets()) {
        json original;
        std::ifstream(file) >> original;
        for (std::size_t index = 0; index < original["modules"].size(); ++index) {
            const json& module = original["modules"][index];
            if (!module.contains("params")) {
                continue;
            }
            for (const auto& [name, shipped] : module["params"].items()) {
                if (!shipped.is_number()) {
                    continue;
                }
                for (const json& value : outOfRangeValues(name)) {
                    SCOPED_TRACE(file.filename().string() + " " + module["name"].get<std::string>() + "." + name + " = "
                                 + value.dump());
                    json preset = original;
                    preset["modules"][index]["params"][name] = value;
                    const auto config = Engine::Config::loadInstrumentConfig(write(preset));
                    Engine::Config::InstrumentBuilder builder(&ModuleFactory::getInstance(), nullptr);
                    std::shared_ptr<Engine::Module::IModule> built;
                    std::string told;
                    {
                        const TestSupport::CapturedStderr captured;
                        built = builder.buildInstrument(config);
                        told = captured.text();
                    }
                    const auto instrument = std::dynamic_pointer_cast<Engine::Module::Instrument>(built);
                    ASSERT_TRUE(instrument);
                    const bool outside = value.is_number_float() && !Common::isWithinRange(name, value.get<double>());
                    EXPECT_EQ(occurrences(told, kWarning), outside ? 1U : 0U) << told;
                    const auto param = std::dynamic_pointer_cast<Engine::Module::Param<double>>(
                        paramOf(*instrument, module["name"].get<std::string>(), name));
                    ASSERT_TRUE(param);
                    EXPECT_TRUE(Common::isWithinRange(name, param->value)) << param->value;
                    const Second second = playASecond(*instrument);
                    EXPECT_LT(std::abs(second.mean), std::max(kMostMean, kMostMeanOfRms * second.rms)) << second.rms;
                    ++cases;
                }
            }
        }
    }
    EXPECT_GT(cases, 0);
}
