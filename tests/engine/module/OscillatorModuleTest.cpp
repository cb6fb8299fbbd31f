/*
 * Tests OscillatorModule from several sides. It checks the plain waveform function at fixed
 * phases, and phase advance over a block under pitch and control-input modulation. It checks phase
 * wrapping at very high frequencies, and the statistics and repeatability of noise across clones.
 * It measures band-limiting with a spectrum, and covers ModuleUpdated messages delivered through a
 * MessageLoop. Most tests build a module directly and call process() on a default AudioContext; as
 * the expectations show, that context means 440 Hz, 512 frames and 44,100 Hz. run() then reads
 * back the block last sent through the "out" port.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/module/ModuleTestHarness.hpp"
#include "engine/module/OscillatorModule.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/WaveformType.hpp"
#include "support/Spectrum.hpp"

namespace {

using Engine::Module::OscillatorModule;
using Engine::Module::Param;
using Engine::Module::WaveformType;
using ModuleTest::json;

// T must be the type the parameter was made with; a reference is returned so a test can write a
// new value straight into the module.
template <typename T> T& param(OscillatorModule& osc, const std::string& name)
{
    return std::dynamic_pointer_cast<Param<T>>(osc.getParam(name))->value;
}

std::vector<double> run(OscillatorModule& osc, AudioContext& context)
{
    osc.process(context);
    return ModuleTest::lastAudio(osc, "out");
}

// Phase is in cycles, 0 to 1. Sine is sin(2πp), square is +1 before 0.5 and -1 from 0.5, and
// triangle falls from 1 at 0 to -1 at 0.5. Sawtooth is 2p - 1, so 0.75 gives 0.5. Code 9 is no
// enumerator and is expected to give 0.
TEST(OscillatorModuleTest, WaveformsAtFixedPhases)
{
    struct Case {
        WaveformType waveform;
        double phase;
        double value;
    };
    const Case cases[] = {
        {WaveformType::Sine, 0.0, 0.0},      {WaveformType::Sine, 0.25, 1.0},
        {WaveformType::Sine, 0.75, -1.0},    {WaveformType::Square, 0.0, 1.0},
        {WaveformType::Square, 0.4999, 1.0}, {WaveformType::Square, 0.5, -1.0},
        {WaveformType::Triangle, 0.0, 1.0},  {WaveformType::Triangle, 0.25, 0.0},
        {WaveformType::Triangle, 0.5, -1.0}, {WaveformType::Triangle, 0.75, 0.0},
        {WaveformType::Sawtooth, 0.0, -1.0}, {WaveformType::Sawtooth, 0.5, 0.0},
        {WaveformType::Sawtooth, 0.75, 0.5}, {static_cast<WaveformType>(9), 0.3, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.waveform) << " at " << c.phase);
        // waveformValue needs a generator for every waveform; only noise would draw from it.
        Engine::Module::NoiseGenerator noise;
        EXPECT_NEAR(OscillatorModule::waveformValue(c.waveform, c.phase, noise), c.value, 1e-12);
    }
}

TEST(OscillatorModuleTest, ASineAt440StartsAtZeroAndAdvancesItsPhasePerFrame)
{
    OscillatorModule osc("osc_1");
    AudioContext context;
    const std::vector<double> out = run(osc, context);
    ASSERT_EQ(out.size(), 512U);
    // sin(0) is 0, so the first sample is taken before the phase advances. The second sample is
    // one step of 440/44100 later.
    EXPECT_EQ(out[0], 0.0);
    EXPECT_NEAR(out[1], std::sin(440.0 / 44100.0 * 6.283185307179586), 1e-12);
    // 512 × 440 / 44100 ≈ 5.1084 cycles, so the phase left behind is its fraction, about 0.1084.
    EXPECT_NEAR(osc.getPhase(), std::fmod(512 * 440.0 / 44100.0, 1.0), 1e-9);
    // process() writes the frequency it played back into the context.
    EXPECT_EQ(context.frequency, 440.0);
}

TEST(OscillatorModuleTest, PitchTransposesAndIsWrittenBackIntoTheContext)
{
    struct Case {
        double pitch;
        double frequency;
    };
    // Pitch is in semitones: +12 doubles 440 to 880, -12 halves it to 220, and +7 gives about
    // 659.26 Hz.
    for (const Case c : {Case{12.0, 880.0}, Case{-12.0, 220.0}, Case{7.0, 440.0 * std::pow(2.0, 7.0 / 12.0)}}) {
        SCOPED_TRACE(c.pitch);
        OscillatorModule osc("osc_1");
        param<double>(osc, "pitch") = c.pitch;
        AudioContext context;
        // With one frame, the phase left behind is exactly one step, e.g. 880/44100 ≈ 0.01995.
        context.bufferSize = 1;
        run(osc, context);
        EXPECT_NEAR(context.frequency, c.frequency, 1e-9);
        EXPECT_NEAR(osc.getPhase(), c.frequency / 44100.0, 1e-12);
    }
}

TEST(OscillatorModuleTest, TheControlInputBendsByTwoOctavesPerUnit)
{
    struct Case {
        std::vector<double> control;
        double phaseAfterTwoFrames; // in cycles at 441 Hz
    };
    // 441 Hz at 44,100 Hz: 0.01 of a cycle per frame unbent.
    const Case cases[] = {
        {{1.0, 1.0}, 0.02}, {{1.5, 1.5}, 0.04}, {{0.0, 0.0}, 0.005}, {{1.5}, 0.04}, // a short list holds its last value
        {{}, 0.02}, // an empty list does not modulate
    };
    for (const Case& c : cases) {
        OscillatorModule osc("osc_1");
        AudioContext context;
        context.frequency = 441.0;
        context.bufferSize = 2;
        ModuleTest::pushControl(osc, "freqcv", c.control);
        run(osc, context);
        EXPECT_NEAR(osc.getPhase(), c.phaseAfterTwoFrames, 1e-12);
    }
}

TEST(OscillatorModuleTest, ThePhaseWrapsIntoRangeWhateverTheFrequency)
{
    // Steps of 1, 1.5 and 7.25 cycles per frame; the phase must still land in [0, 1) and the
    // sawtooth in [-1, 1).
    for (const double frequency : {44100.0, 1.5 * 44100.0, 7.25 * 44100.0}) {
        SCOPED_TRACE(frequency);
        OscillatorModule osc("osc_1");
        param<WaveformType>(osc, "waveform") = WaveformType::Sawtooth;
        AudioContext context;
        context.frequency = frequency;
        for (const double sample : run(osc, context)) {
            ASSERT_GE(sample, -1.0);
            ASSERT_LT(sample, 1.0);
        }
        EXPECT_GE(osc.getPhase(), 0.0);
        EXPECT_LT(osc.getPhase(), 1.0);
    }
    OscillatorModule atRate("osc_2");
    AudioContext context;
    context.frequency = 44100.0;
    run(atRate, context);
    // At exactly the sample rate each step is one whole cycle, so the phase is expected to return
    // to exactly 0.
    EXPECT_EQ(atRate.getPhase(), 0.0);
}

// A long block of a new noise oscillator.
std::vector<double> longNoise()
{
    OscillatorModule osc("osc_1");
    param<WaveformType>(osc, "waveform") = WaveformType::Noise;
    AudioContext context;
    // 100,000 samples, enough for the statistical checks below to have tight tolerances.
    context.bufferSize = 100000;
    return run(osc, context);
}

TEST(OscillatorModuleTest, NoiseStaysWithinPlusMinusOne)
{
    const std::vector<double> out = longNoise();
    double lowest = 0.0;
    double highest = 0.0;
    for (const double sample : out) {
        lowest = std::min(lowest, sample);
        highest = std::max(highest, sample);
    }
    EXPECT_GE(lowest, -1.0);
    EXPECT_LE(highest, 1.0);
    // Over 100,000 draws, uniform noise is expected to come within 0.01 of both ends.
    EXPECT_LT(lowest, -0.99);
    EXPECT_GT(highest, 0.99);
}

// The noise's character: every tenth of -1..1 is drawn about as often.
TEST(OscillatorModuleTest, NoiseIsSpreadEvenlyOverItsRange)
{
    const std::vector<double> out = longNoise();
    std::vector<int> counts(10, 0);
    for (const double sample : out) {
        ASSERT_GE(sample, -1.0);
        ASSERT_LT(sample, 1.0);
        // (s + 1) × 5 maps [-1, 1) onto bins 0 to 9; for example, -0.95 falls in bin 0 and 0.95 in
        // bin 9. A sample of exactly 1.0 would index bin 10, so the bound is asserted first.
        ++counts[static_cast<size_t>((sample + 1.0) * 5.0)];
    }
    for (const int count : counts) {
        // 100,000 samples over ten bins gives 10,000 each, allowed ±500.
        EXPECT_NEAR(count, 10000, 500);
    }
}

// White at its level: the mean square of uniform noise on [-1, 1) is a third,
// and no sample foretells those that follow (the correlation of the noise with
// itself a few samples later is near 0 at every lag, so its spectrum is flat).
TEST(OscillatorModuleTest, NoiseIsWhiteAtTheLevelOfUniformNoise)
{
    const std::vector<double> out = longNoise();
    const double count = static_cast<double>(out.size());
    double sum = 0.0;
    double squares = 0.0;
    for (const double sample : out) {
        sum += sample;
        squares += sample * sample;
    }
    EXPECT_NEAR(sum / count, 0.0, 0.01);
    // For uniform x on [-1, 1), the mean of x² is ∫x²dx/2 over that range, which is 1/3.
    EXPECT_NEAR(squares / count, 1.0 / 3.0, 0.005);
    for (size_t lag = 1; lag <= 32; ++lag) {
        double products = 0.0;
        for (size_t i = lag; i < out.size(); ++i) {
            products += out[i] * out[i - lag];
        }
        // Each lag's sum of products is divided by the total of squares, which makes it a
        // correlation coefficient; each must stay under 0.015.
        EXPECT_LT(std::fabs(products / squares), 0.015) << "at a lag of " << lag;
    }
}

// Voices are copies of one module: each copy draws a stream of its own, and
// the streams are the same from run to run.
TEST(OscillatorModuleTest, CopiesDrawNoiseOfTheirOwnTheSameEveryRun)
{
    // Two clones of one module, each run once. The whole procedure is repeated to show the result
    // does not change between runs.
    const auto copiesNoise = [] {
        OscillatorModule osc("osc_1");
        param<WaveformType>(osc, "waveform") = WaveformType::Noise;
        std::vector<std::vector<double>> blocks;
        for (int copy = 0; copy < 2; ++copy) {
            // clone() returns a raw pointer that the caller owns; the unique_ptr frees it.
            const std::unique_ptr<OscillatorModule> voice(dynamic_cast<OscillatorModule*>(osc.clone()));
            AudioContext context;
            blocks.push_back(run(*voice, context));
        }
        return blocks;
    };
    const auto first = copiesNoise();
    ASSERT_EQ(first.size(), 2U);
    // The two copies are expected to draw different streams.
    EXPECT_NE(first[0], first[1]);
    // The whole procedure repeated is expected to produce identical blocks.
    EXPECT_EQ(copiesNoise(), first);
}

TEST(OscillatorModuleTest, ACloneStartsFromThePhaseAndSharesTheParameters)
{
    OscillatorModule osc("osc_1");
    AudioContext context;
    context.bufferSize = 10;
    run(osc, context);
    const std::unique_ptr<OscillatorModule> copy(dynamic_cast<OscillatorModule*>(osc.clone()));
    // The copy starts at the phase reached after 10 frames, not at 0.
    EXPECT_EQ(copy->getPhase(), osc.getPhase());
    param<double>(osc, "pitch") = 3.0;
    // A change made on the original shows in the copy, so clones hold the same Param objects.
    EXPECT_EQ(param<double>(*copy, "pitch"), 3.0);
}

TEST(OscillatorModuleTest, TheDefaultConstructorNamesTheModule)
{
    EXPECT_EQ(OscillatorModule().getName(), "OscillatorModule");
}

// Band-limiting: the waveforms with a jump or a corner, over the keyboard.

double keyFrequency(int midi)
{
    // MIDI 69 is 440 Hz and each key is a semitone, so 81 is 880 Hz and 127 is about 12,544 Hz.
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// 2^16 samples of one voice at `frequency`, rendered block by block.
std::vector<float> renderVoice(WaveformType waveform, double frequency)
{
    OscillatorModule osc("osc_1");
    param<WaveformType>(osc, "waveform") = waveform;
    std::vector<float> samples;
    // Whole blocks are appended until the total reaches the transform size, so the result can be
    // longer than 2^16. The phase carries across blocks inside the module.
    while (samples.size() < TestSupport::Spectrum::kFinestTransform) {
        // A new context per block starts every block from the same frequency.
        AudioContext context;
        context.frequency = frequency;
        for (const double sample : run(osc, context)) {
            samples.push_back(static_cast<float>(sample));
        }
    }
    return samples;
}

struct Partials {
    double fundamental; // magnitude
    double loudestAlias; // magnitude of the strongest component between the harmonics
    double strongest; // Hz
};

// Everything more than 10 Hz from a harmonic (and from 0 Hz) counts as an alias.
Partials partialsOf(const std::vector<float>& samples, double frequency)
{
    constexpr double kRate = 44100.0;
    constexpr double kMargin = 10.0;
    const TestSupport::Spectrum spectrum(samples, kRate);
    // The fundamental is read within 2 Hz of the note. The strongest component is searched between
    // 20 Hz and half the sample rate.
    Partials partials{spectrum.levelNear(frequency, 2.0), 0.0, spectrum.strongestFrequency(20.0, kRate / 2.0)};
    for (double harmonic = 0.0; harmonic < kRate / 2.0; harmonic += frequency) {
        const double lowest = harmonic + kMargin;
        const double highest = std::min(harmonic + frequency - kMargin, kRate / 2.0);
        if (lowest < highest) {
            partials.loudestAlias = std::max(partials.loudestAlias,
                                             spectrum.levelNear((lowest + highest) / 2.0, (highest - lowest) / 2.0));
        }
    }
    return partials;
}

double decibels(double ratio)
{
    // An amplitude ratio, hence 20 log10; a ratio of 0.01 gives -40 dB.
    return 20.0 * std::log10(ratio);
}

const char* nameOf(WaveformType waveform)
{
    switch (waveform) {
    case WaveformType::Sawtooth:
        return "sawtooth";
    case WaveformType::Square:
        return "square";
    case WaveformType::Triangle:
        return "triangle";
    default:
        // Noise also falls here, but the tests name only the four tonal waveforms.
        return "sine";
    }
}

// Every octave's C from C1 to C9 and the top key, G9: the note is heard at its
// own pitch and what folds back from above half the sample rate stays far
// under it.
TEST(OscillatorBandLimitTest, EveryKeyIsHeardAtItsOwnPitchWithoutAliases)
{
    const int keys[] = {24, 36, 48, 60, 72, 84, 96, 108, 120, 127};
    for (const WaveformType waveform :
         {WaveformType::Sawtooth, WaveformType::Square, WaveformType::Triangle, WaveformType::Sine}) {
        for (const int key : keys) {
            const double frequency = keyFrequency(key);
            SCOPED_TRACE(testing::Message() << nameOf(waveform) << " at MIDI " << key);
            const Partials partials = partialsOf(renderVoice(waveform, frequency), frequency);
            const double aliasDecibels = decibels(partials.loudestAlias / partials.fundamental);
            // Writes each measured alias level into the test's recorded properties for later
            // inspection.
            RecordProperty(std::string(nameOf(waveform)) + "_" + std::to_string(key), std::to_string(aliasDecibels));
            EXPECT_NEAR(partials.strongest, frequency, 1.0);
            // Keys up to 108 (C8) must keep aliases 40 dB under the fundamental; the top two keys
            // get 30 dB.
            EXPECT_LT(aliasDecibels, key <= 108 ? -40.0 : -30.0);
        }
    }
}

// The waveform's plain shape, as drawn, without band-limiting.
double drawnValue(WaveformType waveform, double phase)
{
    // A new generator each call, since only the drawn shapes are compared here.
    Engine::Module::NoiseGenerator noise;
    return OscillatorModule::waveformValue(waveform, phase, noise);
}

// A low note keeps its waveform: every sample more than two samples from a
// jump or a corner is the drawn value, and the level moves by less than
// 0.1 dB at C3 (0.3 dB at C5, whose edges come four times as often).
TEST(OscillatorBandLimitTest, ALowNoteKeepsItsWaveform)
{
    struct Case {
        int key;
        double levelTolerance; // dB
    };
    // At C3 (about 130.81 Hz) a step is about 0.00297 cycles, so samples within about 0.0059
    // cycles of 0 or 0.5 are excused from the exact match.
    for (const Case c : {Case{48, 0.1}, Case{72, 0.3}}) {
        const double frequency = keyFrequency(c.key);
        const double step = frequency / 44100.0;
        for (const WaveformType waveform : {WaveformType::Sawtooth, WaveformType::Square, WaveformType::Triangle}) {
            SCOPED_TRACE(testing::Message() << nameOf(waveform) << " at MIDI " << c.key);
            OscillatorModule osc("osc_1");
            param<WaveformType>(osc, "waveform") = waveform;
            AudioContext context;
            context.frequency = frequency;
            context.bufferSize = 44100;
            const std::vector<double> out = run(osc, context);
            double phase = 0.0;
            double drawnEnergy = 0.0;
            double energy = 0.0;
            for (const double sample : out) {
                const double drawn = drawnValue(waveform, phase);
                // Every jump and corner of these three shapes lies at phase 0 or 0.5. Taking the
                // phase modulo 0.5 measures the distance to the nearer one.
                const double half = std::fmod(phase, 0.5);
                const double samplesFromEdge = std::min(half, 0.5 - half) / step;
                if (samplesFromEdge > 2.0) {
                    ASSERT_NEAR(sample, drawn, 1e-9) << "at phase " << phase;
                }
                drawnEnergy += drawn * drawn;
                energy += sample * sample;
                phase += step;
                // The phase is tracked here the same way as in the module, starting at 0, so drawn
                // values line up with samples.
                phase -= phase >= 1.0 ? 1.0 : 0.0;
            }
            // Energy ratio over one second, hence 10 log10; 0.1 dB is about a 2.3% change in
            // energy.
            const double levelChange = 10.0 * std::log10(energy / drawnEnergy);
            RecordProperty(std::string(nameOf(waveform)) + "_level_" + std::to_string(c.key),
                           std::to_string(levelChange));
            EXPECT_NEAR(levelChange, 0.0, c.levelTolerance);
        }
    }
}

class OscillatorModuleMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Created through the loop, so the module gets the loop's dispatcher and receives
        // ModuleUpdated messages. An ASSERT in SetUp ends the test before its body runs.
        module = loop.create("oscillator");
        osc = std::dynamic_pointer_cast<OscillatorModule>(module);
        ASSERT_NE(osc, nullptr);
    }

    // The default text "oscillator" is contained in the module's name, "oscillator_<id>", so the
    // module picks up the message.
    bool update(const json& parameter, const json& value, const json& moduleText = "oscillator")
    {
        return loop.deliver("ModuleUpdated", {{"module", moduleText}, {"parameter", parameter}, {"value", value}});
    }

    WaveformType waveform() { return param<WaveformType>(*osc, "waveform"); }

    ModuleTest::MessageLoop loop;
    std::shared_ptr<Engine::Module::IModule> module;
    std::shared_ptr<OscillatorModule> osc;
};

TEST_F(OscillatorModuleMessageTest, WaveformByNameOrByCodeUpToThree)
{
    struct Case {
        json value;
        WaveformType after;
    };
    const Case cases[] = {
        {"square", WaveformType::Square},   {"noise", WaveformType::Noise}, {2, WaveformType::Triangle},
        {4, WaveformType::Triangle},        {-1, WaveformType::Triangle},   {3U, WaveformType::Sawtooth},
        {0.0, WaveformType::Sawtooth},      {true, WaveformType::Sawtooth}, {"sine", WaveformType::Sine},
        {4294967297LL, WaveformType::Sine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        ASSERT_TRUE(update("waveform", c.value));
        EXPECT_EQ(waveform(), c.after);
    }
}

TEST_F(OscillatorModuleMessageTest, AnUnknownWaveformNameWarnsAndChangesNothing)
{
    testing::internal::CaptureStderr();
    // Names are case-sensitive. The message is still consumed, so deliver() returns true.
    ASSERT_TRUE(update("waveform", "Sine"));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed,
              "\033[33mWarning: Unknown waveform type Sine for parameter waveform in module " + osc->getName()
                  + "\033[0m\n");
    // Sine is the default, so the wrong name left the waveform where it started.
    EXPECT_EQ(waveform(), WaveformType::Sine);
}

TEST_F(OscillatorModuleMessageTest, PitchTakesNumbersAndRefusesText)
{
    ASSERT_TRUE(update("pitch", 5));
    EXPECT_EQ(param<double>(*osc, "pitch"), 5.0);
    ASSERT_TRUE(update("pitch", -2.5));
    EXPECT_EQ(param<double>(*osc, "pitch"), -2.5);
    // A string is not converted: the json type_error thrown by the handler comes out of deliver(),
    // and the previous value stays.
    EXPECT_THROW(update("pitch", "5"), json::type_error);
    EXPECT_EQ(param<double>(*osc, "pitch"), -2.5);
}

TEST_F(OscillatorModuleMessageTest, PitchIsKeptWithinTheTwoOctavesOfTheKeyboard)
{
    // Values are clamped to ±24 semitones: ±1e308 end at the limits, -24.5 becomes -24, and 24
    // itself is kept.
    const std::pair<double, double> cases[] = {{1e308, 24.0}, {-1e308, -24.0}, {-24.5, -24.0}, {24.0, 24.0}};
    for (const auto& [given, held] : cases) {
        ASSERT_TRUE(update("pitch", given));
        EXPECT_EQ(param<double>(*osc, "pitch"), held) << given;
    }
}

TEST_F(OscillatorModuleMessageTest, OnlyModulesWhoseNameContainsTheTextListen)
{
    ASSERT_TRUE(update("pitch", 4.0, "osc"));
    EXPECT_EQ(param<double>(*osc, "pitch"), 4.0);
    ASSERT_TRUE(update("pitch", 6.0, "filter"));
    // A message with no "module" field is consumed without changing the module.
    ASSERT_TRUE(loop.deliver("ModuleUpdated", {{"parameter", "pitch"}, {"value", 8.0}}));
    EXPECT_EQ(param<double>(*osc, "pitch"), 4.0);
    // A module field that is a number throws instead of being matched.
    EXPECT_THROW(update("pitch", 8.0, 12), json::type_error);
    // A missing "parameter" field throws a json exception out of deliver().
    EXPECT_THROW(loop.deliver("ModuleUpdated", {{"module", "osc"}, {"value", 8.0}}), json::exception);
}

} // namespace
