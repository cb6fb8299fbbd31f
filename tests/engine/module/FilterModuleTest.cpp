/*
 * Checks FilterModule, a two-pole filter with low-pass, high-pass and band-pass types, one block
 * at a time. The checks cover its settled and frequency responses, the clamping of its cutoff, how
 * a cutoffCV control list moves the cutoff, and its match with ReferenceFilter. That reference
 * redesigns the coefficients every 32nd frame and steps linearly between. run pushes one block to
 * "in" and optionally to "cutoffCV", processes it with the block size set to the input's length,
 * and returns the "out" block; the filter's memory carries from one run to the next. Further tests
 * cover voices filtered in interleaved lanes, denormal-free memory, clones, and the set_param and
 * get_module_info messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/voice/VoiceKernel.hpp"
#include "engine/core/voice/VoiceLanes.hpp"
#include "engine/module/FilterModule.hpp"
#include "engine/module/FilterType.hpp"
#include "engine/module/ModuleTestHarness.hpp"
#include "engine/module/Param.hpp"
#include "engine/util/LaneMath.hpp"

namespace {

using Engine::Module::FilterModule;
using Engine::Module::FilterType;
using Engine::Module::Param;
using ModuleTest::json;

constexpr int kRate = 44100;
constexpr double kTwoPi = 6.283185307179586;

// Returns a reference into the module's parameter, so assigning to it changes the filter directly;
// T must be the parameter's stored type.
template <typename T> T& param(FilterModule& filter, const std::string& name)
{
    return std::dynamic_pointer_cast<Param<T>>(filter.getParam(name))->value;
}

std::vector<double> run(FilterModule& filter, const std::vector<double>& input,
                        const std::vector<double>* control = nullptr)
{
    AudioContext context;
    // The block size comes from the input's length, so each run processes exactly the frames
    // given.
    context.bufferSize = static_cast<int>(input.size());
    ModuleTest::pushAudio(filter, "in", input);
    if (control != nullptr) {
        ModuleTest::pushControl(filter, "cutoffCV", *control);
    }
    filter.process(context);
    return ModuleTest::lastAudio(filter, "out");
}

std::vector<double> sine(double hz, size_t frames)
{
    std::vector<double> samples(frames);
    for (size_t i = 0; i < frames; ++i) {
        // A unit-amplitude sine at hz, sampled at kRate from phase zero.
        samples[i] = std::sin(kTwoPi * hz * static_cast<double>(i) / kRate);
    }
    return samples;
}

double peakOf(const std::vector<double>& samples, size_t from)
{
    // The largest absolute sample from index `from` on; tests pass kRate / 2 to skip the first
    // half second while the filter settles. An empty range gives 0.
    double peak = 0.0;
    for (size_t i = from; i < samples.size(); ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
    }
    return peak;
}

// The filter written plainly: the coefficients designed from the clamped
// cutoff, with the engine's sine and cosine of a turn, at every 32nd frame
// and at the block's last, and each frame between on the line from one
// design to the next.
struct ReferenceFilter {
    using Coefficients = std::array<double, 5>; // b0, b1, b2, a1, a2, each divided by a0

    // 0 selects the low-pass numerator, 1 the high-pass, any other value the band-pass. The other
    // defaults are the ones get_module_info reports for the module: cutoff 1000, resonance 1,
    // envamount 2000.
    int type = 0;
    double cutoff = 1000.0;
    double resonance = 1.0;
    double envAmount = 2000.0;
    // The last two inputs and outputs, kept across calls to run so each block continues from the
    // one before, as the module's memory does.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    Coefficients design(double f) const
    {
        // The upper clamp is 44100 / 2 - 100 = 21950 Hz, the bound
        // TheCutoffIsHeldBetween20HzAndTheUpperBound expects.
        const double fMax = static_cast<double>(kRate / 2 - 100);
        f = std::clamp(f, 20.0, fMax);
        // The sine and cosine of half the angle, from those of a quarter.
        const auto quarter = Engine::Util::sineAndCosineOfEighth(f * (0.25 / kRate));
        // Double-angle identities: 2·sin·cos and cos² − sin² give s and c from the quarter's pair
        // without another sine or cosine.
        const double s = 2 * (quarter.sine * quarter.cosine);
        const double c = (quarter.cosine - quarter.sine) * (quarter.cosine + quarter.sine);
        // alpha = s·c / resonance, so a larger resonance gives a smaller alpha and a narrower,
        // taller band.
        const double alpha = s * c * (1 / resonance);
        // Band-pass numerators by default: s·c, 0, −s·c, where b0 is alpha times the resonance;
        // BandPassPeaksAtItsResonanceAtTheCutoff checks that the gain at the cutoff comes out as
        // the resonance.
        double b0 = s * c;
        double b1 = 0;
        double b2 = -(s * c);
        if (type == 0) {
            // Low-pass s², 2s², s² sum to 4s², which equals a0 + a1 + a2 = 2 − 2c² + 2s² when s² +
            // c² = 1, so the DC gain is 1. The high-pass c², −2c², c² and the band-pass numerators
            // sum to zero, so DC is cut.
            b0 = s * s;
            b1 = 2 * b0;
            b2 = b0;
        } else if (type == 1) {
            b0 = c * c;
            b1 = -2 * b0;
            b2 = b0;
        }
        // Every coefficient is divided by a0 = 1 + alpha, so the difference equation needs no
        // division; a1 is −2(c² − s²).
        const double inverse = 1 / (1 + alpha);
        return {b0 * inverse, b1 * inverse, b2 * inverse, -2 * (c * c - s * s) * inverse, (1 - alpha) * inverse};
    }

    std::vector<double> run(const std::vector<double>& x, const std::vector<double>& v)
    {
        const size_t n = x.size();
        std::vector<Coefficients> designs(n);
        size_t last = 0;
        // Designs land on frames 0, 32, 64, … and on the block's last frame. When one is made, the
        // frames since the previous design get values on the straight line between the two. For
        // 512 frames the last designs are at 480 and 511, and frame 500 takes t = 20 / 31 of the
        // way.
        for (size_t i = 0; i < n; ++i) {
            if (i % 32 == 0 || i + 1 == n) {
                // The design's cutoff is the plain cutoff without control, the value at this frame
                // when the list is as long as the block, and otherwise the first value. Each is
                // envAmount·v + cutoff, e.g. 2000·0.5 + 1000 = 2000 Hz, then clamped in design.
                designs[i] = design(v.empty() ? cutoff : envAmount * v[v.size() == n ? i : 0] + cutoff);
                for (size_t k = last + 1; k < i; ++k) {
                    const double t = static_cast<double>(k - last) / static_cast<double>(i - last);
                    for (size_t j = 0; j < 5; ++j) {
                        designs[k][j] = designs[last][j] + t * (designs[i][j] - designs[last][j]);
                    }
                }
                last = i;
            }
        }
        std::vector<double> y(n);
        for (size_t i = 0; i < n; ++i) {
            const Coefficients& c = designs[i];
            // Direct form I: b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2 with this frame's own, possibly
            // interpolated, coefficients; the memory then shifts by one frame.
            const double out = c[1] * x1 + c[0] * x[i] + c[2] * x2 - c[4] * y2 - c[3] * y1;
            x2 = x1;
            x1 = x[i];
            y2 = y1;
            y1 = out;
            y[i] = out;
        }
        return y;
    }
};

// Each sample of `samples` within -120 dB of `expected`'s loudest: far below
// anything heard, far above what the order of the roundings moves.
void expectNear(const std::vector<double>& samples, const std::vector<double>& expected)
{
    ASSERT_EQ(samples.size(), expected.size());
    // If the expected block is all zero the allowance is zero and only exact samples pass.
    const double allowed = 1e-6 * peakOf(expected, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_NEAR(samples[i], expected[i], allowed) << "sample " << i;
    }
}

TEST(FilterModuleTest, SettlesToTheDCResponseOfItsType)
{
    struct Case {
        FilterType type;
        double dcGain;
    };
    const Case cases[] = {{FilterType::LowPass, 1.0}, {FilterType::HighPass, 0.0}, {FilterType::BandPass, 0.0}};
    for (const Case c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        FilterModule filter("filter_1");
        param<FilterType>(filter, "type") = c.type;
        // Half a second of constant 1.0 lets each type settle to its DC gain, 1 for low-pass and 0
        // for high-pass and band-pass.
        const std::vector<double> out = run(filter, std::vector<double>(kRate / 2, 1.0));
        EXPECT_NEAR(out.back(), c.dcGain, 1e-9);
    }
}

TEST(FilterModuleTest, BandPassPeaksAtItsResonanceAtTheCutoff)
{
    // One second of a 1000 Hz sine at the default 1000 Hz cutoff; the peak over the second half,
    // once the start-up has died away, must be within 1% of the resonance.
    for (const double q : {0.5, 1.0, 4.0}) {
        SCOPED_TRACE(q);
        FilterModule filter("filter_1");
        param<FilterType>(filter, "type") = FilterType::BandPass;
        param<double>(filter, "resonance") = q;
        const std::vector<double> out = run(filter, sine(1000.0, kRate));
        EXPECT_NEAR(peakOf(out, kRate / 2), q, 0.01 * q);
    }
}

TEST(FilterModuleTest, LowPassPassesLowAndCutsHighFrequencies)
{
    // At the default 1000 Hz cutoff, 100 Hz passes within 1% of full level and 10 kHz falls below
    // 0.02. Each tone gets its own filter so no memory is shared.
    FilterModule low("filter_1");
    EXPECT_NEAR(peakOf(run(low, sine(100.0, kRate)), kRate / 2), 1.0, 0.01);
    FilterModule high("filter_2");
    EXPECT_LT(peakOf(run(high, sine(10000.0, kRate)), kRate / 2), 0.02);
}

TEST(FilterModuleTest, TheCutoffIsHeldBetween20HzAndTheUpperBound)
{
    struct Case {
        double cutoff;
        double sameAs;
    };
    // Below 20 Hz clamps to 20 and above 21950 Hz to 21950; each clamped filter must give
    // bit-for-bit the same block as one set to the bound itself.
    for (const Case c : {Case{0.0, 20.0}, Case{-500.0, 20.0}, Case{30000.0, 21950.0}, Case{1e9, 21950.0}}) {
        SCOPED_TRACE(c.cutoff);
        FilterModule clamped("filter_1");
        FilterModule bound("filter_2");
        param<double>(clamped, "cutoff") = c.cutoff;
        param<double>(bound, "cutoff") = c.sameAs;
        const std::vector<double> noise = sine(3000.0, 512);
        EXPECT_EQ(run(clamped, noise), run(bound, noise));
    }
    EXPECT_EQ(FilterModule::clampCutoff(1e9, kRate), 21950.0);
}

TEST(FilterModuleTest, AControlListOfAnotherLengthAppliesItsFirstValueToTheBlock)
{
    // A three-value list on a 512-frame block has the wrong length, so only 0.5 applies. That
    // gives 1000 + 2000·0.5 = 2000 Hz, the fixed filter's cutoff, and the blocks must match
    // exactly.
    FilterModule swept("filter_1");
    FilterModule fixed("filter_2");
    param<double>(fixed, "cutoff") = 1000.0 + 2000.0 * 0.5;
    const std::vector<double> input = sine(2500.0, 512);
    const std::vector<double> control{0.5, 0.0, 1.0};
    EXPECT_EQ(run(swept, input, &control), run(fixed, input));
}

TEST(FilterModuleTest, MatchesDesigningEvery32ndFrameAndSteppingBetween)
{
    struct Case {
        const char* name;
        int type;
        std::vector<double> control; // per block; empty for none
    };
    // A fixed seed makes the random input the same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> sweep(512);
    for (size_t i = 0; i < sweep.size(); ++i) {
        // The sweep runs from −0.5 to 511/256 − 0.5 ≈ 1.496. The cutoff therefore goes from
        // 2000·(−0.5) + 1000 = 0, clamped to 20 Hz, up to about 3992 Hz. After block 3 it starts
        // at −650 Hz, also clamped.
        sweep[i] = static_cast<double>(i) / 256.0 - 0.5;
    }
    const std::vector<double> held(512, 0.25);
    std::vector<double> heldButTheLast = held;
    // Differs only at frame 511, the block's extra design point, so it checks that the last frame
    // reads its own control value.
    heldButTheLast.back() = 0.75;
    const Case cases[] = {{"low-pass steady", 0, {}},
                          {"high-pass steady", 1, {}},
                          {"band-pass steady", 2, {}},
                          {"low-pass swept per sample", 0, sweep},
                          {"band-pass one control value", 2, {0.3}},
                          {"low-pass held per sample", 0, held},
                          {"band-pass held up to the last sample", 2, heldButTheLast}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterModule filter("filter_1");
        ReferenceFilter reference;
        // The case ints are cast straight to FilterType; the reference reads 0, 1 and 2 as
        // low-pass, high-pass and band-pass.
        param<FilterType>(filter, "type") = static_cast<FilterType>(c.type);
        reference.type = c.type;
        // Six blocks in a row on the same filter and reference, so the memory carried between
        // blocks is compared too.
        for (int block = 0; block < 6; ++block) {
            // Parameters change between some blocks, as messages change them.
            if (block == 3) {
                // The module and the reference get the same new values, so they stay in step from
                // block 3 on.
                param<double>(filter, "cutoff") = reference.cutoff = 350.0;
                param<double>(filter, "resonance") = reference.resonance = 3.0;
            }
            std::vector<double> input(512);
            for (double& sample : input) {
                sample = uniform(random);
            }
            const std::vector<double> out = run(filter, input, c.control.empty() ? nullptr : &c.control);
            // Placed after run so a failure inside expectNear names the block.
            SCOPED_TRACE(block);
            expectNear(out, reference.run(input, c.control));
        }
    }
}

// Voices filtered side by side, lanes sharing their designs where their
// control curves are equal, give each voice the samples it gets alone: equal
// sweeps, sweeps that part only at the last frame, held curves, curves that
// hit the clamps, over blocks that carry the memory on.
TEST(FilterModuleTest, VoicesSideBySideSoundAsEachVoiceAlone)
{
    constexpr size_t kFrames = 64;
    // t counts frames from the start of block 0 in units of one block, so each curve continues
    // across blocks. Kind 0 falls linearly and kind 1 does the same but is 0.5 at each block's
    // last frame. Kind 2 holds 0.3. Kind 3 runs from −10 to about 50, taking the cutoff 3000·v +
    // 1000 below 20 Hz and later above 21950 Hz. The rest rise slowly from 0.
    const auto curve = [](int kind, int block) {
        std::vector<double> values(kFrames);
        for (size_t i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i + kFrames * static_cast<size_t>(block)) / kFrames;
            switch (kind) {
            case 0:
                values[i] = 1.0 - 0.3 * t;
                break;
            case 1:
                values[i] = i + 1 == kFrames ? 0.5 : 1.0 - 0.3 * t;
                break;
            case 2:
                values[i] = 0.3;
                break;
            case 3:
                values[i] = 20.0 * t - 10.0;
                break;
            default:
                values[i] = 0.2 * t;
                break;
            }
        }
        return values;
    };
    // Three sets of voices: two equal sweeps plus one that parts at the last frame, a mix of every
    // kind with repeats, and three equal held curves.
    for (const std::vector<int>& kinds :
         {std::vector<int>{0, 0, 1}, std::vector<int>{2, 0, 2, 3, 0, 1, 4, 0, 2}, std::vector<int>{2, 2, 2}}) {
        SCOPED_TRACE(kinds.size());
        FilterModule prototype("filter_1");
        param<FilterType>(prototype, "type") = FilterType::BandPass;
        param<double>(prototype, "resonance") = 2.0;
        param<double>(prototype, "envamount") = 3000.0;
        std::vector<std::unique_ptr<FilterModule>> alone;
        std::vector<std::unique_ptr<FilterModule>> together;
        std::vector<FilterModule*> lanes;
        for (size_t v = 0; v < kinds.size(); ++v) {
            // Each voice gets a clone to run alone and one to run in the lanes. Clones share the
            // prototype's parameters, so both see band-pass, resonance 2 and envamount 3000.
            alone.emplace_back(dynamic_cast<FilterModule*>(prototype.clone()));
            together.emplace_back(dynamic_cast<FilterModule*>(prototype.clone()));
            lanes.push_back(together.back().get());
        }
        // Samples are interleaved, with voice v at frame i stored at i·stride + v; lanes past the
        // voice count stay at zero.
        const size_t stride = Engine::Core::laneStride(kinds.size());
        std::mt19937 random(11);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        for (int block = 0; block < 3; ++block) {
            std::vector<double> input(kFrames * stride, 0.0);
            std::vector<double> control(kFrames * stride, 0.0);
            std::vector<std::vector<double>> expected;
            for (size_t v = 0; v < kinds.size(); ++v) {
                std::vector<double> samples(kFrames);
                for (double& sample : samples) {
                    // Samples are drawn voice by voice, and the same samples feed the voice's lone
                    // clone and its lane.
                    sample = uniform(random);
                }
                const std::vector<double> values = curve(kinds[v], block);
                for (size_t i = 0; i < kFrames; ++i) {
                    input[i * stride + v] = samples[i];
                    control[i * stride + v] = values[i];
                }
                // The lone clone's block, with its per-sample control, is what the lane must
                // reproduce.
                expected.push_back(run(*alone[v], samples, &values));
            }
            std::vector<double> output(kFrames * stride, 0.0);
            const std::vector<double> silence(kFrames * stride, 0.0);
            std::vector<double> frequencies(stride, 440.0);
            const bool gates[Engine::Core::kMaxVoiceLanes] = {};
            const Engine::Core::LaneBlocks blocks{frequencies.data(),
                                                  gates,
                                                  {input.data(), control.data()},
                                                  kFrames,
                                                  silence.data(),
                                                  output.data(),
                                                  kFrames,
                                                  stride,
                                                  kRate};
            // One call filters every lane. Each lane's output must equal its lone clone's exactly,
            // not just closely, over all three blocks, so the carried memory is checked too.
            FilterModule::processVoices(lanes, blocks);
            for (size_t v = 0; v < kinds.size(); ++v) {
                for (size_t i = 0; i < kFrames; ++i) {
                    ASSERT_EQ(output[i * stride + v], expected[v][i]) << "block " << block << ", voice " << v;
                }
            }
        }
    }
}

TEST(FilterModuleTest, WithoutInputTheRememberedStateRingsOutToZero)
{
    FilterModule filter("filter_1");
    // A block of 1.0 leaves the low-pass memory near its settled value, so a pass with nothing
    // pushed starts from it and its first sample exceeds 0.5.
    run(filter, std::vector<double>(512, 1.0));
    AudioContext context;
    filter.process(context);
    const std::vector<double> first = ModuleTest::lastAudio(filter, "out");
    EXPECT_GT(std::fabs(first[0]), 0.5);
    // Forty more empty passes; the last block must then be exactly 0.0, not merely small.
    for (int block = 0; block < 40; ++block) {
        filter.process(context);
    }
    EXPECT_EQ(peakOf(ModuleTest::lastAudio(filter, "out"), 0), 0.0);
}

TEST(FilterModuleTest, FilterMemoryNeverHoldsDenormals)
{
    FilterModule filter("filter_1");
    // A 20 Hz cutoff decays slowest, so tiny values linger longest in the memory.
    param<double>(filter, "cutoff") = 20.0;
    // 1e-300 primes the memory with tiny normal values. 1e-310 lies below the smallest normal
    // double, about 2.2e-308, so the later input is itself subnormal.
    run(filter, std::vector<double>(512, 1e-300));
    for (int block = 0; block < 200; ++block) {
        run(filter, std::vector<double>(512, 1e-310));
        const auto& memory = filter.getMemory();
        for (const double value : {memory.x1, memory.x2, memory.y1, memory.y2}) {
            ASSERT_NE(std::fpclassify(value), FP_SUBNORMAL) << "block " << block;
        }
    }
}

TEST(FilterModuleTest, AResonanceOfZeroOrBelowStaysFiniteAndIsKeptAsSet)
{
    for (const double q : {0.0, -1.0}) {
        SCOPED_TRACE(q);
        FilterModule filter("filter_1");
        // 0 and −1 are written straight to the parameter, bypassing the message ranges that would
        // raise them to 0.1.
        param<double>(filter, "resonance") = q;
        for (int block = 0; block < 20; ++block) {
            // Twenty blocks of a 997 Hz sine: every sample must be finite and at most 10 in size,
            // and the parameter must still read back as set.
            for (const double sample : run(filter, sine(997.0, 512))) {
                ASSERT_TRUE(std::isfinite(sample));
                ASSERT_LE(std::fabs(sample), 10.0);
            }
        }
        EXPECT_EQ(param<double>(filter, "resonance"), q);
    }
}

TEST(FilterModuleTest, AnUnknownTypePassesTheInputThroughAndShortBlocksArePadded)
{
    FilterModule filter("filter_1");
    // 7 matches none of the three types, so the output equals the input.
    param<FilterType>(filter, "type") = static_cast<FilterType>(7);
    AudioContext context;
    // Block size 6 with three samples pushed: the missing frames come out as zeros.
    context.bufferSize = 6;
    ModuleTest::pushAudio(filter, "in", {0.25, -0.5, 1.0});
    filter.process(context);
    EXPECT_EQ(ModuleTest::lastAudio(filter, "out"), (std::vector<double>{0.25, -0.5, 1.0, 0.0, 0.0, 0.0}));
}

TEST(FilterModuleTest, ACloneSharesParametersAndContinuesFromTheMemory)
{
    FilterModule filter("filter_1");
    run(filter, sine(440.0, 300));
    // The clone starts with the original's memory, and because parameters are shared, changing the
    // original's cutoff shows in the clone.
    const std::unique_ptr<FilterModule> copy(dynamic_cast<FilterModule*>(filter.clone()));
    EXPECT_EQ(copy->getMemory().y1, filter.getMemory().y1);
    EXPECT_EQ(copy->getMemory().x2, filter.getMemory().x2);
    param<double>(filter, "cutoff") = 123.0;
    EXPECT_EQ(param<double>(*copy, "cutoff"), 123.0);
}

class FilterModuleMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The loop creates the module by type; the cast checks that a FilterModule came back.
        module = loop.create("filter");
        filter = std::dynamic_pointer_cast<FilterModule>(module);
        ASSERT_NE(filter, nullptr);
    }

    bool setParams(const json& parameters)
    {
        // The message is addressed by the created module's name.
        return loop.deliver("set_param", {{"module_name", filter->getName()}, {"parameters", parameters}});
    }

    ModuleTest::MessageLoop loop;
    std::shared_ptr<Engine::Module::IModule> module;
    std::shared_ptr<FilterModule> filter;
};

TEST_F(FilterModuleMessageTest, SetParamUsesTheMessageKeys)
{
    // Message keys differ from the parameter names. filtertype sets type, and 1.9 lands on
    // HighPass; cutofffrequency sets cutoff. A key named cutoff is ignored, as the second message
    // shows.
    ASSERT_TRUE(setParams(
        {{"filtertype", 1.9}, {"cutofffrequency", 440}, {"resonance", 0.7}, {"envamount", 10.5}, {"cutoff", 500}}));
    EXPECT_EQ(param<FilterType>(*filter, "type"), FilterType::HighPass);
    EXPECT_EQ(param<double>(*filter, "cutoff"), 440.0);
    EXPECT_EQ(param<double>(*filter, "resonance"), 0.7);
    EXPECT_EQ(param<double>(*filter, "envamount"), 10.5);

    ASSERT_TRUE(setParams({{"cutoff", 500}}));
    EXPECT_EQ(param<double>(*filter, "cutoff"), 440.0);
}

TEST_F(FilterModuleMessageTest, SetParamKeepsValuesWithinTheirRanges)
{
    // Out-of-range values are clamped: cutoff to 20–20000 Hz, resonance to 0.1–40, envamount to at
    // least −100000. This cutoff limit is below the 21950 Hz the processing clamp allows.
    ASSERT_TRUE(setParams({{"cutofffrequency", 1e308}, {"resonance", -1.0}, {"envamount", -1e308}}));
    EXPECT_EQ(param<double>(*filter, "cutoff"), 20000.0);
    EXPECT_EQ(param<double>(*filter, "resonance"), 0.1);
    EXPECT_EQ(param<double>(*filter, "envamount"), -100000.0);
    ASSERT_TRUE(setParams({{"cutofffrequency", -1}, {"resonance", 1e308}}));
    EXPECT_EQ(param<double>(*filter, "cutoff"), 20.0);
    EXPECT_EQ(param<double>(*filter, "resonance"), 40.0);
}

TEST_F(FilterModuleMessageTest, SetParamAppliesMembersUpToATypeError)
{
    // cutofffrequency is applied before the string under envamount throws json::type_error, and
    // neither envamount nor resonance changes; a string filtertype throws too.
    EXPECT_THROW(setParams({{"cutofffrequency", 500}, {"envamount", "lots"}, {"resonance", 9.0}}), json::type_error);
    EXPECT_EQ(param<double>(*filter, "cutoff"), 500.0);
    EXPECT_EQ(param<double>(*filter, "envamount"), 2000.0);
    EXPECT_EQ(param<double>(*filter, "resonance"), 1.0);
    EXPECT_THROW(setParams({{"filtertype", "lowpass"}}), json::type_error);
}

TEST_F(FilterModuleMessageTest, SetParamForAnotherModuleChangesNothing)
{
    // Neither a module name that is only the type nor a missing name reaches this filter, yet both
    // deliveries return true; cutoff stays at its default 1000.
    ASSERT_TRUE(loop.deliver("set_param", {{"module_name", "filter"}, {"parameters", {{"cutofffrequency", 5.0}}}}));
    ASSERT_TRUE(loop.deliver("set_param", {{"parameters", {{"cutofffrequency", 5.0}}}}));
    EXPECT_EQ(param<double>(*filter, "cutoff"), 1000.0);
}

TEST_F(FilterModuleMessageTest, GetModuleInfoReportsTheMessageKeys)
{
    // The single reply reports the defaults under the message keys: filtertype 0, cutofffrequency
    // 1000, resonance 1, envamount 2000.
    ASSERT_TRUE(loop.deliver("get_module_info", {{"module_name", filter->getName()}}));
    ASSERT_EQ(loop.replies.sent.size(), 1U);
    EXPECT_EQ(loop.replies.sent[0],
              json({{"type", "module_info"},
                    {"module_name", filter->getName()},
                    {"parameters",
                     {{"filtertype", 0}, {"cutofffrequency", 1000.0}, {"resonance", 1.0}, {"envamount", 2000.0}}}}));
}

} // namespace
