// The sound of instruments. Every instrument plays a script of notes and
// parameter changes twice: through the engine and through the plain
// reference path below (each voice's modules processed in turn through their
// ports, every block a fresh copy, each coefficient worked out for its frame,
// the oscillator's band-limited edges worked out sample by sample). Every
// sample of every pass must be within kTolerance of the reference, relative
// to the loudest sample heard so far: the engine may fuse a multiplication
// and an addition where the reference rounds twice, and nothing more.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/AudioContext.hpp"
#include "engine/AudioGraph.hpp"
#include "engine/config/InstrumentBuilder.hpp"
#include "engine/config/InstrumentConfig.hpp"
#include "engine/core/voice/VoicePool.hpp"
#include "engine/module/BaseModule.hpp"
#include "engine/module/FilterType.hpp"
#include "engine/module/Instrument.hpp"
#include "engine/module/ModuleFactory.hpp"
#include "engine/module/NoiseGenerator.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/module/WaveformType.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/ControlSignal.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/signal/SignalType.hpp"
#include "engine/util/LaneMath.hpp"

namespace {

// -120 dB: far below anything heard, far above what rounding moves.
constexpr double kTolerance = 1e-6;

using Engine::AudioGraph;
using Engine::Module::BaseModule;
using Engine::Module::FilterType;
using Engine::Module::IModule;
using Engine::Module::Param;
using Engine::Module::Parameters;
using Engine::Module::WaveformType;
using Engine::Signal::AudioSignal;
using Engine::Signal::ControlSignal;
namespace SignalType = Engine::Signal::SignalType;
namespace EventType = Engine::Signal::EventType;

// ---------------------------------------------------------------------------
// The reference path. Its modules hold the very parameter objects of the
// engine's modules, so a change made during the script reaches both.

template <typename T> std::shared_ptr<Param<T>> sharedParam(const IModule& module, const std::string& name)
{
    // Casts the module to Parameters by reference, so a module that is not one throws
    // std::bad_cast. It then looks the parameter up by name and narrows it to Param<T>, throwing
    // with both names when that yields nothing of type Param<T>. The pointer returned is the
    // engine module's own parameter object, which is how the reference reads every change the
    // script makes.
    const auto& parameters = dynamic_cast<const Parameters&>(module);
    auto param = std::dynamic_pointer_cast<Param<T>>(parameters.getParam(name));
    if (!param) {
        throw std::runtime_error("no parameter " + name + " in " + module.getName());
    }
    return param;
}

// Returns exactly `frames` samples: the received audio cut or padded with zeros, or all zeros when
// no audio signal arrived. For example, three received samples with frames 5 become {a, b, c, 0,
// 0}, so callers can index by frame without checks.
std::vector<double> takeAudio(Engine::Port::InputPort& input, size_t frames)
{
    std::vector<double> block;
    if (const auto audio = std::dynamic_pointer_cast<AudioSignal>(input.receive())) {
        block = audio->getSamples();
    }
    block.resize(frames, 0.0);
    return block;
}

// An empty result stands for "no control signal", which the oscillator and filter read as "use the
// parameters alone".
std::vector<double> takeControl(Engine::Port::InputPort& input)
{
    if (const auto control = std::dynamic_pointer_cast<ControlSignal>(input.receive())) {
        return control->getValues();
    }
    return {};
}

double flushDenormal(double value)
{
    // Only subnormal values become zero; normal numbers, zeros, infinities and NaN pass through
    // unchanged.
    return std::fpclassify(value) == FP_SUBNORMAL ? 0.0 : value;
}

size_t framesOf(const AudioContext& context)
{
    // A zero or negative buffer size counts as zero frames, so every per-frame loop below runs no
    // iterations instead of meeting a huge converted size.
    return static_cast<size_t>(context.bufferSize > 0 ? context.bufferSize : 0);
}

// Adds a visitor hook that does nothing and helpers for ports. takeNameOf copies the engine
// module's name, so findModule calls with the config's names resolve on the reference graph too.
class ReferenceModule : public BaseModule {
public:
    void accept(Engine::IVisitor&) override {}
    void takeNameOf(const IModule& engineModule) { name = engineModule.getName(); }

protected:
    void addInput(const std::string& portName, int type)
    {
        inputs.push_back(std::make_shared<Engine::Port::InputPort>(portName, type));
    }
    void addOutput(const std::string& portName, int type)
    {
        outputs.push_back(std::make_shared<Engine::Port::OutputPort>(portName, type));
    }
};

// Naive waveforms plus explicit band-limiting corrections, advanced one phase step per sample.
// Pitch and waveform are the engine oscillator's own parameter objects, read afresh each block and
// each sample.
class ReferenceOscillator : public ReferenceModule {
public:
    explicit ReferenceOscillator(const IModule& engineModule)
        : waveform(sharedParam<WaveformType>(engineModule, "waveform"))
        , pitch(sharedParam<double>(engineModule, "pitch"))
    {
        addOutput("out", SignalType::Audio);
        addInput("freqcv", SignalType::Control);
    }
    // Each copy draws noise from a stream split off its original's.
    IModule* clone() const override
    {
        // The copy keeps the phase and shares the parameters; only the noise stream is split, so
        // two voices do not draw the same numbers.
        auto* copy = new ReferenceOscillator(*this);
        copy->noise = noise.split();
        return copy;
    }

    void process(AudioContext& context) override
    {
        // Pitch is in semitones: 440 Hz with pitch 7 gives 440 * 2^(7/12), about 659.26 Hz. The
        // result is written back into the context, where anything later processed with the same
        // context finds it.
        const double base = context.frequency * std::pow(2.0, pitch->value / 12.0);
        context.frequency = base;
        const std::vector<double> control = takeControl(*inputs[0]);
        const size_t frames = framesOf(context);
        const double sampleRate = context.sampleRate;
        double p = phase;
        std::vector<double> block(frames);
        for (size_t i = 0; i < frames; ++i) {
            double step = base / sampleRate;
            if (!control.empty()) {
                // A control curve shorter than the block holds its last value. The exponent handed
                // to powerOfTwo is (value - 1) * 2: a value of 1 gives 0 and the plain base step,
                // 0.5 gives -1, and 0 gives -2.
                const double value = control[std::min(i, control.size() - 1)];
                step = base * Engine::Util::powerOfTwo((value - 1.0) * 24.0 / 12.0) / sampleRate;
            }
            block[i] = valueAt(waveform->value, p, step);
            p += step;
            // Wraps the phase into [0, 1): 1.02 becomes 0.02 and -0.1 becomes 0.9. Phases already
            // in range skip the floor.
            if (p >= 1.0 || p < 0.0) {
                p -= std::floor(p);
            }
        }
        // Phase is stored per instance, so each voice's oscillator continues where its previous
        // piece or block stopped, even while the voice is silent.
        phase = p;
        outputs[0]->send(std::make_shared<AudioSignal>(std::move(block), frames));
    }

private:
    double valueAt(WaveformType type, double p, double step) const
    {
        // The naive shapes span -1 to 1. The saw rises from -1 at phase 0, and the square is +1 in
        // the first half. The triangle is 1 at phases 0 and 1 and -1 at 0.5. A waveform value
        // outside the five cases, such as the 9 the script sets, yields silence.
        switch (type) {
        case WaveformType::Sine:
            return Engine::Util::sineOfTurns(p);
        case WaveformType::Square:
            return (p < 0.5 ? 1.0 : -1.0) + bandLimitedEdges(type, p, step);
        case WaveformType::Triangle:
            return std::fabs(p - 0.5) * 4.0 - 1.0 + bandLimitedEdges(type, p, step);
        case WaveformType::Sawtooth:
            return 2.0 * p - 1.0 + bandLimitedEdges(type, p, step);
        case WaveformType::Noise:
            return noise.next();
        }
        return 0.0;
    }

    // Band-limiting, plainly: the residuals of a band-limited step and ramp
    // over the two samples either side of each jump (saw, square) or
    // corner (triangle), for notes below half the sample rate.
    static double bandLimitedEdges(WaveformType type, double p, double step)
    {
        // The negated test also rejects NaN. A 440 Hz note at 44100 Hz steps about 0.00998 per
        // sample and is corrected; a step of half a period or more, or a near-zero one, gets no
        // correction.
        if (!(step > 1e-6 && step < 0.5)) {
            return 0.0;
        }
        // Scales phase distance so that two samples' worth of phase maps to 1. With a step of
        // 0.01, reach is 50, and a sample 0.02 past the wrap gives sinceTop = 1.
        const double reach = 1.0 / (step * 2.0);
        // The phase shifted by half a period, so the jump or corner at 0.5 is measured exactly
        // like the one at the wrap.
        const double half = p < 0.5 ? p + 0.5 : p - 0.5;
        // sinceTop lies in [0, 1] and untilTop in [-1, 0], and the middle pair likewise for the
        // half-period point. Clamping at ±1 is harmless because both residuals are zero there, so
        // samples more than two steps from a jump get no correction.
        const double sinceTop = std::min(p * reach, 1.0);
        const double untilTop = std::max((p - 1.0) * reach, -1.0);
        const double sinceMiddle = std::min(half * reach, 1.0);
        const double untilMiddle = std::max((half - 1.0) * reach, -1.0);
        switch (type) {
        case WaveformType::Sawtooth:
            // The saw falls by 2 at the wrap, hence the factor -2. The square rises by 2 at the
            // wrap and falls by 2 at the middle, so the middle's residuals enter with the opposite
            // sign.
            return -2.0 * (stepResidual(sinceTop) + stepResidual(untilTop));
        case WaveformType::Square:
            return 2.0
                * ((stepResidual(sinceTop) + stepResidual(untilTop))
                   - (stepResidual(sinceMiddle) + stepResidual(untilMiddle)));
        case WaveformType::Triangle:
            // The triangle's slope turns from -4 to +4 at the middle and back at the wrap. A slope
            // change of 8 per period is 8 * step per sample, hence the scale and the opposite
            // signs of the two corners.
            return step * 8.0
                * ((rampResidual(sinceMiddle) + rampResidual(untilMiddle))
                   - (rampResidual(sinceTop) + rampResidual(untilTop)));
        default:
            return 0.0;
        }
    }

    // The step's smooth part is x * stepPolynomial(x * x); the ramp's is its
    // integral.
    static constexpr double c[] = {1.148104500291546, -1.3020009423119416, 0.9441132297204422, -0.29021678770004661};

    // Horner form of c[0] + c[1]·x2 + c[2]·x2² + c[3]·x2³; it takes x squared so that the step's
    // smooth part x·stepPolynomial(x·x) is odd in x.
    static double stepPolynomial(double x2) { return ((c[3] * x2 + c[2]) * x2 + c[1]) * x2 + c[0]; }

    static double rampPolynomial(double x2)
    {
        // Each coefficient is divided by 2, 4, 6 and 8, so x·x·rampPolynomial(x·x) is the integral
        // from 0 to x of x·stepPolynomial(x·x), term by term c[k]·x^(2k+2)/(2k+2).
        return ((c[3] / 8.0 * x2 + c[2] / 6.0) * x2 + c[1] / 4.0) * x2 + c[0] / 2.0;
    }

    static double stepResidual(double x)
    {
        // Subtracting stepPolynomial(1), signed like x, makes the residual zero at x = ±1 and
        // leaves its jump at x = 0, where the naive wave jumps.
        return x * stepPolynomial(x * x) - (x >= 0.0 ? stepPolynomial(1.0) : -stepPolynomial(1.0));
    }

    static double rampResidual(double x)
    {
        // Even in x and zero at |x| = 1, since both the (1 - |x|) term and the polynomial
        // difference vanish there.
        return 2.0 * ((1.0 - std::fabs(x)) * 0.5 + (x * x * rampPolynomial(x * x) - rampPolynomial(1.0)));
    }

    std::shared_ptr<Param<WaveformType>> waveform;
    std::shared_ptr<Param<double>> pitch;
    double phase = 0.0;
    // Mutable because valueAt is const, yet each draw advances the generator.
    mutable Engine::Module::NoiseGenerator noise;
};

// Biquad filter in direct form I. Its coefficients are designed from the engine filter's
// parameters at fixed frames and interpolated in between.
class ReferenceFilter : public ReferenceModule {
public:
    explicit ReferenceFilter(const IModule& engineModule)
        : type(sharedParam<FilterType>(engineModule, "type"))
        , cutoff(sharedParam<double>(engineModule, "cutoff"))
        , resonance(sharedParam<double>(engineModule, "resonance"))
        , envAmount(sharedParam<double>(engineModule, "envamount"))
    {
        addOutput("out", SignalType::Audio);
        addInput("in", SignalType::Audio);
        addInput("cutoffCV", SignalType::Control);
    }
    IModule* clone() const override { return new ReferenceFilter(*this); }

    void process(AudioContext& context) override
    {
        const size_t frames = framesOf(context);
        std::vector<double> block = takeAudio(*inputs[0], frames);
        const std::vector<double> control = takeControl(*inputs[1]);
        // Integer division happens before the subtraction: 44100 Hz gives an upper clamp of 21950
        // Hz, and 48000 Hz gives 23900 Hz.
        const double fMax = static_cast<double>(context.sampleRate / 2 - 100);
        // With a control curve, cutoff = envamount · control + cutoff, read frame by frame only
        // when the curve has one value per frame, else its first value throughout. Example: cutoff
        // 300, envamount 5000 and control 0.4 give 2300 Hz. The clamp to [20, fMax] catches the
        // script's 30000 and 0.
        const auto cutoffAt = [&](size_t i) {
            const double f = control.empty()
                ? cutoff->value
                : envAmount->value * control[control.size() == frames ? i : 0] + cutoff->value;
            return std::clamp(f, 20.0, fMax);
        };
        // Designed at every 32nd frame and at the last; in between, each
        // coefficient lies on the line from one design to the next.
        std::vector<Coefficients> designs(frames);
        size_t last = 0;
        // For 100 frames, designs happen at 0, 32, 64, 96 and 99. Frame 16 gets t = 0.5 between
        // frames 0 and 32, and frame 97 gets t = 1/3 between 96 and 99. A single frame is designed
        // once; zero frames design nothing.
        for (size_t i = 0; i < frames; ++i) {
            if (i % 32 == 0 || i + 1 == frames) {
                designs[i] = design(cutoffAt(i), context.sampleRate);
                for (size_t k = last + 1; k < i; ++k) {
                    const double t = static_cast<double>(k - last) / static_cast<double>(i - last);
                    for (size_t n = 0; n < 5; ++n) {
                        designs[k][n] = designs[last][n] + t * (designs[i][n] - designs[last][n]);
                    }
                }
                last = i;
            }
        }
        // Any type outside the three, such as the 7 the script sets, passes samples through
        // unchanged while the history below still advances.
        const bool passThrough = type->value != FilterType::LowPass && type->value != FilterType::HighPass
            && type->value != FilterType::BandPass;
        for (size_t i = 0; i < frames; ++i) {
            const Coefficients& c = designs[i];
            const double x = block[i];
            // The terms are summed in this fixed order, which fixes how the sum rounds.
            const double out = passThrough ? x : c[1] * x1 + c[0] * x + c[2] * x2 - c[4] * y2 - c[3] * y1;
            // The history shifts after every sample, pass-through included, so a change of type
            // mid-run starts from the recent input and output.
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = out;
            block[i] = out;
        }
        // Subnormal values are cleaned out of the memory at each block's end.
        for (double* memory : {&x1, &x2, &y1, &y2}) {
            *memory = flushDenormal(*memory);
        }
        outputs[0]->send(std::make_shared<AudioSignal>(std::move(block), frames));
    }

private:
    // b0, b1, b2, a1, a2, each divided by a0.
    using Coefficients = std::array<double, 5>;

    Coefficients design(double f, int sampleRate) const
    {
        // The sine and cosine of half the angle, from those of a quarter.
        const auto quarter = Engine::Util::sineAndCosineOfEighth(f * (0.25 / sampleRate));
        // In this half-angle form, s·c is half the sine of the full angle and c·c − s·s its
        // cosine, so s·s and c·c equal (1 − cos)/2 and (1 + cos)/2.
        const double s = 2.0 * (quarter.sine * quarter.cosine);
        const double c = (quarter.cosine - quarter.sine) * (quarter.cosine + quarter.sine);
        // Resonance is floored at 0.001, so the script's resonance of 0 still gives a finite
        // alpha.
        const double alpha = s * c * (1.0 / std::max(resonance->value, 0.001));
        // These defaults stay for band-pass and for any type that is neither low-pass nor
        // high-pass.
        double b0 = s * c;
        double b1 = 0.0;
        double b2 = -(s * c);
        if (type->value == FilterType::LowPass) {
            b0 = s * s;
            b1 = 2.0 * b0;
            b2 = b0;
        } else if (type->value == FilterType::HighPass) {
            b0 = c * c;
            b1 = -2.0 * b0;
            b2 = b0;
        }
        // Every coefficient is divided by a0 = 1 + alpha, in the b0, b1, b2, a1, a2 order of
        // Coefficients.
        const double inverse = 1.0 / (1.0 + alpha);
        return {b0 * inverse, b1 * inverse, b2 * inverse, -2.0 * (c * c - s * s) * inverse, (1.0 - alpha) * inverse};
    }

    std::shared_ptr<Param<FilterType>> type;
    std::shared_ptr<Param<double>> cutoff;
    std::shared_ptr<Param<double>> resonance;
    std::shared_ptr<Param<double>> envAmount;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

// Amplitude ADSR applied per sample to its audio input. Each stage approaches a target just beyond
// its end level exponentially, so the stage ends in finite time.
class ReferenceADSR : public ReferenceModule {
public:
    explicit ReferenceADSR(const IModule& engineModule)
        : attack(sharedParam<double>(engineModule, "attack"))
        , decay(sharedParam<double>(engineModule, "decay"))
        , sustain(sharedParam<double>(engineModule, "sustain"))
        , release(sharedParam<double>(engineModule, "release"))
    {
        addOutput("out", SignalType::Audio);
        addInput("in", SignalType::Audio);
    }
    IModule* clone() const override
    {
        auto* copy = new ReferenceADSR(*this);
        copy->stage = Idle;
        copy->level = 0.0;
        return copy;
    }

    void process(AudioContext& context) override
    {
        const size_t frames = framesOf(context);
        std::vector<double> block = takeAudio(*inputs[0], frames);
        // After a stage's length in seconds, the distance to its target has shrunk by this ratio
        // of 1001. Zero or negative lengths give a coefficient of 0, and the stages below then
        // jump at once.
        const double ratio = (1.0 + 0.001) / 0.001;
        const auto coefficient = [&](double seconds) {
            return seconds <= 0.0 ? 0.0 : std::exp(-std::log(ratio) / (seconds * context.sampleRate));
        };
        const double cA = coefficient(attack->value);
        const double cD = coefficient(decay->value);
        const double cR = coefficient(release->value);
        const double s = sustain->value;
        const auto target = [&] {
            switch (stage) {
            case Attack:
                return 1.0 + 0.001;
            case Decay:
                return s - 0.001;
            case Release:
                return -0.001;
            default:
                return level;
            }
        };
        // A level moves as its distance from the stage's target, taken at
        // each block's start and where the stage changes, times the factor.
        distance = level - target();
        for (double& sample : block) {
            // context.gate does not change inside this loop, so a gate change takes effect on the
            // first sample of a process call.
            if (context.gate && stage == Idle) {
                stage = Attack;
                distance = level - target();
            } else if (!context.gate && (stage == Attack || stage == Decay || stage == Sustain)) {
                stage = Release;
                distance = level - target();
            }
            switch (stage) {
            case Attack:
                // Worked example: an attack from level 0 starts at distance −1.001, and after the
                // attack time the distance is −0.001, so the level reaches 1 and the decay begins.
                level = attack->value <= 0.0 ? 1.0 : (distance *= cA) + (1.0 + 0.001);
                if (level >= 1.0) {
                    level = 1.0;
                    stage = Decay;
                    distance = level - target();
                }
                break;
            case Decay:
                // Decay aims at sustain minus 0.001 and snaps to sustain on reaching it. Sustain
                // then reads the parameter every sample, so a change to it is heard at once.
                level = decay->value <= 0.0 ? s : (distance *= cD) + (s - 0.001);
                if (level <= s) {
                    level = s;
                    stage = Sustain;
                }
                break;
            case Sustain:
                level = s;
                break;
            case Release:
                // Release aims at −0.001 and ends at 0.0001 or below. Idle is what finished()
                // reports and what lets the instrument free the voice.
                level = release->value <= 0.0 ? 0.0 : (distance *= cR) - 0.001;
                if (level <= 0.0001) {
                    level = 0.0;
                    stage = Idle;
                }
                break;
            case Idle:
                level = 0.0;
                break;
            }
            // Multiplies the input by the level, so this module is the voice's gain stage.
            sample *= level;
        }
        outputs[0]->send(std::make_shared<AudioSignal>(std::move(block), frames));
    }

    bool finished() const { return stage == Idle; }

private:
    enum Stage { Attack, Decay, Sustain, Release, Idle };
    std::shared_ptr<Param<double>> attack;
    std::shared_ptr<Param<double>> decay;
    std::shared_ptr<Param<double>> sustain;
    std::shared_ptr<Param<double>> release;
    Stage stage = Idle;
    double level = 0.0;
    double distance = 0.0;
};

// Linear control envelope with no audio input. The gate is tested once per block, before the loop,
// and each sample first advances time by one sample period.
class ReferenceEnvelope : public ReferenceModule {
public:
    explicit ReferenceEnvelope(const IModule& engineModule)
        : attack(sharedParam<double>(engineModule, "attack"))
        , decay(sharedParam<double>(engineModule, "decay"))
        , sustain(sharedParam<double>(engineModule, "sustain"))
        , release(sharedParam<double>(engineModule, "release"))
    {
        addOutput("out", SignalType::Control);
    }
    IModule* clone() const override { return new ReferenceEnvelope(*this); }

    void process(AudioContext& context) override
    {
        if (context.gate && stage == Idle) {
            stage = Attack;
            time = 0.0;
        } else if (!context.gate && (stage == Attack || stage == Decay || stage == Sustain)) {
            stage = Release;
            releaseLevel = level;
            time = 0.0;
        }
        const double secondsPerSample = 1.0 / context.sampleRate;
        std::vector<double> values(framesOf(context));
        for (double& value : values) {
            time += secondsPerSample;
            switch (stage) {
            // Each fraction from the inverse length; a segment ends where its time reaches its length.
            case Attack:
                // An attack of 0 gives level 1 and ends on the first sample, since time is already
                // positive there.
                level = attack->value > 0.0 ? time * (1.0 / attack->value) : 1.0;
                if (!(time < attack->value)) {
                    level = 1.0;
                    stage = Decay;
                    time = 0.0;
                }
                break;
            case Decay:
                // Example: with decay 0.3 and sustain 0.4, the level at 0.15 s is 1 − 0.5·0.6 =
                // 0.7. With sustain 1.0 the first decay sample is 1, not above sustain, so decay
                // ends at once.
                level = decay->value > 0.0 ? 1.0 - (time * (1.0 / decay->value)) * (1.0 - sustain->value)
                                           : sustain->value;
                if (sustain->value >= level) {
                    level = sustain->value;
                    stage = Sustain;
                }
                break;
            case Sustain:
                level = sustain->value;
                break;
            case Release:
                // Falls linearly from the level held at release to 0 over the release time; a
                // release begun at level 0 ends on its first sample.
                level = release->value > 0.0 ? (1.0 - time * (1.0 / release->value)) * releaseLevel : 0.0;
                if (!(time < release->value) || releaseLevel <= 0.0) {
                    level = 0.0;
                    stage = Idle;
                }
                break;
            case Idle:
                level = 0.0;
                break;
            }
            value = level;
        }
        outputs[0]->send(std::make_shared<ControlSignal>(std::move(values)));
    }

private:
    enum Stage { Idle, Attack, Decay, Sustain, Release };
    std::shared_ptr<Param<double>> attack;
    std::shared_ptr<Param<double>> decay;
    std::shared_ptr<Param<double>> sustain;
    std::shared_ptr<Param<double>> release;
    Stage stage = Idle;
    double level = 0.0;
    double time = 0.0;
    double releaseLevel = 0.0;
};

// Forwards the block that reached it, or a zero block one buffer long when none did, so a
// processed voice's collector output carries an audio signal.
class ReferenceCollector : public ReferenceModule {
public:
    ReferenceCollector()
    {
        addInput("in", SignalType::Audio);
        addOutput("out", SignalType::Audio);
    }
    IModule* clone() const override { return new ReferenceCollector(*this); }

    void process(AudioContext& context) override
    {
        auto block = std::dynamic_pointer_cast<AudioSignal>(inputs[0]->receive());
        if (!block) {
            block = std::make_shared<AudioSignal>(std::vector<double>(framesOf(context), 0.0), framesOf(context));
        }
        outputs[0]->send(block);
    }
};

// Only five module types have a reference; any other type in an instrument throws and fails that
// case's SetUp. The engine module's name is kept so connections can be made by name.
std::shared_ptr<IModule> referenceFor(const IModule& engineModule)
{
    const std::string type = engineModule.getType();
    std::shared_ptr<IModule> module;
    if (type == "oscillator") {
        module = std::make_shared<ReferenceOscillator>(engineModule);
    } else if (type == "filter") {
        module = std::make_shared<ReferenceFilter>(engineModule);
    } else if (type == "adsr") {
        module = std::make_shared<ReferenceADSR>(engineModule);
    } else if (type == "envelope") {
        module = std::make_shared<ReferenceEnvelope>(engineModule);
    } else if (type == "instrument_audio_out") {
        module = std::make_shared<ReferenceCollector>();
    } else {
        throw std::runtime_error("no reference for module type " + type);
    }
    dynamic_cast<ReferenceModule&>(*module).takeNameOf(engineModule);
    return module;
}

// The instrument's voice rules, written out plainly: sixteen voices; events
// take effect on their frame, the block rendered in pieces between them; a
// note-off on the frame of its voice's note-on waits for the next pass; a
// released voice renders until its ADSRs are idle (without one, until its
// output has been below -100 dBFS for a block), and fades out over 5 ms
// after ten seconds of release; a note-on that finds every voice busy fades
// out the oldest releasing voice (else the oldest) and starts when the fade
// ends; every voice's block is scaled by one fixed gain, summed and
// soft-clipped.
class ReferenceInstrument {
public:
    // The same fixed per-voice gain the engine's voice pool applies.
    static constexpr double kVoiceGain = Engine::Core::VoicePool::kVoiceGain;

    ReferenceInstrument(const Engine::Module::Instrument& engine, const Engine::Config::InstrumentConfig& config)
    {
        // The template graph holds the modules in the engine graph's order, which decides the
        // order in which a voice processes them. Connections are made by the config's module and
        // port names.
        for (const auto& module : engine.getGraph().getModules()) {
            inner.addModule(referenceFor(*module));
        }
        for (const auto& connection : config.connections) {
            inner.findModule(connection.fromModule)
                ->getOutputPort(connection.fromPort)
                ->connect(inner.findModule(connection.toModule)->getInputPort(connection.toPort));
        }
        // Sixteen slots, allocated once and never resized, so the Voice pointers kept in active
        // and startedNow stay valid.
        voices.resize(16);
    }

    // Events are only queued here; their frames are clamped and acted on in the next process call.
    void noteOn(int note, int frame) { events.push_back({EventType::NoteOn, note, frame}); }
    void noteOff(int note, int frame) { events.push_back({EventType::NoteOff, note, frame}); }

    std::vector<double> process(AudioContext& context)
    {
        const size_t frames = framesOf(context);
        removeFree();
        // Note-ons carried over from an earlier pass come before this pass's events.
        std::vector<Event> carried;
        std::vector<Event> due;
        // A waiting note-on whose frame still lies past this block moves on one more block: with
        // 100 frames, a frame of 140 becomes 40 for the next pass. Due ones go before this pass's
        // events, and the stable sort keeps them first among events of equal frame.
        for (Event event : later) {
            if (event.frame >= static_cast<int>(frames) && frames > 0) {
                event.frame -= static_cast<int>(frames);
                carried.push_back(event);
            } else {
                due.push_back(event);
            }
        }
        later = carried;
        events.insert(events.begin(), due.begin(), due.end());
        for (Event& event : events) {
            // Out-of-range frames clamp into the block: a frame of 150 in a 100-frame block
            // becomes 99, and a negative frame becomes 0.
            event.frame = std::clamp(event.frame, 0, std::max(0, static_cast<int>(frames) - 1));
        }
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            return a.frame < b.frame;
        });
        // Note-offs held back because they fell on their note-on's frame take effect at the start
        // of this pass, before any frame renders.
        for (const int note : heldNoteOffs) {
            release(note);
        }
        heldNoteOffs.clear();

        std::vector<double> out(frames, 0.0);
        size_t start = 0;
        size_t next = 0;
        // Each distinct event frame splits the block: the frames before it render with the old
        // voice states, then every event at that frame is taken. take can insert events, so the
        // size is read on each check.
        while (next < events.size()) {
            const auto frame = static_cast<size_t>(events[next].frame);
            renderPiece(context, start, frame, out);
            start = frame;
            removeFree();
            std::vector<const Voice*> startedNow;
            for (; next < events.size() && static_cast<size_t>(events[next].frame) == frame; ++next) {
                take(next, startedNow, context);
            }
        }
        renderPiece(context, start, frames, out);
        events.clear();
        return out;
    }

    // Voices freed in a pass's last piece are still counted until the next removeFree. The test
    // compares this count with the engine's after every pass.
    size_t activeVoices() const { return active.size(); }

private:
    enum State { Playing, Releasing, Free };
    // fadeLength 0 means no fade is running; fadeDone counts the fade frames rendered so far, and
    // releasedFrames and quietFrames count only while releasing.
    struct Voice {
        State state = Free;
        int note = -1;
        AudioGraph graph;
        std::shared_ptr<Engine::Port::OutputPort> collectorOut;
        size_t releasedFrames = 0;
        size_t quietFrames = 0;
        size_t fadeLength = 0;
        size_t fadeDone = 0;
    };
    struct Event {
        int type;
        int note;
        int frame;
        // Marks a note-on that has already made a voice fade, so it never evicts a second one.
        bool waited = false;
    };

    static size_t fadeFrames(const AudioContext& context)
    {
        // 5 ms, at least one frame: 220 frames at 44100 Hz (220.5 truncated) and 240 at 48000 Hz.
        return std::max<size_t>(1, static_cast<size_t>(std::max(0, context.sampleRate) * 0.005));
    }

    void removeFree()
    {
        std::erase_if(active, [](const Voice* voice) {
            return voice->state == Free;
        });
    }

    void take(size_t index, std::vector<const Voice*>& startedNow, const AudioContext& context)
    {
        // A note-off on the frame where its voice started is held for the next pass. Otherwise a
        // playing voice of that note is released, or, with none playing, a waiting note-on of that
        // note is dropped; when neither exists the call changes nothing.
        const Event event = events[index];
        if (event.type == EventType::NoteOff) {
            Voice* voice = playing(event.note);
            if (voice != nullptr && std::find(startedNow.begin(), startedNow.end(), voice) != startedNow.end()) {
                heldNoteOffs.push_back(event.note);
            } else if (voice != nullptr || !dropWaiting(event.note, index)) {
                release(event.note);
            }
            return;
        }
        // Free slots are searched in slot order, not in start order.
        const auto free = std::find_if(voices.begin(), voices.end(), [](const Voice& voice) {
            return voice.state == Free;
        });
        if (free == voices.end()) {
            // With every slot busy, the note retries once, one fade length later. A note that
            // already waited, or that finds every voice already fading, is dropped. Example: frame
            // 500 plus 220 fade frames in a 512-frame block gives 720, stored in later as 208.
            if (!event.waited && makeWay(context)) {
                Event waiting = event;
                waiting.waited = true;
                waiting.frame = event.frame + static_cast<int>(fadeFrames(context));
                if (waiting.frame >= static_cast<int>(framesOf(context))) {
                    waiting.frame -= static_cast<int>(framesOf(context));
                    later.push_back(waiting);
                } else {
                    auto at = events.begin() + static_cast<std::ptrdiff_t>(index) + 1;
                    // Inserted after every event at or before its new frame, so earlier events
                    // keep their order.
                    while (at != events.end() && at->frame <= waiting.frame) {
                        ++at;
                    }
                    events.insert(at, waiting);
                }
            }
            return;
        }
        // Each note gets a fresh clone of the template graph: its ADSRs start idle and its
        // oscillators draw from split noise streams.
        const std::unique_ptr<AudioGraph> copy(inner.clone());
        *free = Voice{};
        free->state = Playing;
        free->note = event.note;
        free->graph = *copy;
        const auto collector = free->graph.findModule("instrument_audio_out");
        // Without that port the voice contributes no samples, and renderPiece frees it once it is
        // releasing.
        free->collectorOut = collector ? collector->getOutputPort("out") : nullptr;
        // active stays in start order, so its front is the oldest voice.
        active.push_back(&*free);
        startedNow.push_back(&*free);
    }

    bool makeWay(const AudioContext& context)
    {
        // Prefers the oldest releasing voice not already fading, else the oldest voice not Free
        // and not fading. It returns false only when every candidate is already fading.
        Voice* victim = nullptr;
        for (Voice* voice : active) {
            if (victim == nullptr && voice->state == Releasing && voice->fadeLength == 0) {
                victim = voice;
            }
        }
        for (Voice* voice : active) {
            if (victim == nullptr && voice->state != Free && voice->fadeLength == 0) {
                victim = voice;
            }
        }
        if (victim == nullptr) {
            return false;
        }
        victim->fadeLength = fadeFrames(context);
        victim->fadeDone = 0;
        return true;
    }

    bool dropWaiting(int note, size_t index)
    {
        // Searches this pass's events from the note-off onwards, then the carried ones, and
        // removes the first waiting note-on of the note; plain note-ons are never removed.
        for (auto at = events.begin() + static_cast<std::ptrdiff_t>(index); at != events.end(); ++at) {
            if (at->waited && at->type == EventType::NoteOn && at->note == note) {
                events.erase(at);
                return true;
            }
        }
        for (auto at = later.begin(); at != later.end(); ++at) {
            if (at->waited && at->type == EventType::NoteOn && at->note == note) {
                later.erase(at);
                return true;
            }
        }
        return false;
    }

    // Frames [start, end) of the block, every active voice in turn.
    void renderPiece(AudioContext& context, size_t start, size_t end, std::vector<double>& out)
    {
        // Each voice renders the piece as its own block, with the gate on only while Playing and a
        // frequency of 440·2^((n − 69)/12): note 69 gives 440 Hz and note 81 gives 880 Hz. The
        // caller's context receives each voice's frequency and gate in turn, so it ends with the
        // last voice's values; with no active voice it is left untouched.
        if (end <= start) {
            return;
        }
        AudioContext piece = context;
        piece.bufferSize = static_cast<int32_t>(end - start);
        std::vector<double> sum(end - start, 0.0);
        size_t mixed = 0;
        bool firstBlock = true;
        // Iterates over a copy of active taken before any voice renders.
        for (Voice* voice : std::vector<Voice*>(active)) {
            piece.frequency = 440.0 * std::pow(2.0, (voice->note - 69) / 12.0);
            piece.gate = voice->state == Playing;
            context.frequency = piece.frequency;
            context.gate = piece.gate;
            voice->graph.getContext() = piece;
            voice->graph.process();
            const auto block = voice->collectorOut
                ? std::dynamic_pointer_cast<AudioSignal>(voice->collectorOut->getLastSignal())
                : nullptr;
            if (!block) {
                if (voice->state == Releasing) {
                    voice->state = Free;
                }
                continue;
            }
            const std::vector<double> samples = block->getSamples();
            // The first voice that produced a block fixes how many frames are mixed; output frames
            // beyond that count stay zero.
            if (firstBlock) {
                mixed = std::min(sum.size(), block->getSampleCount());
                firstBlock = false;
            }
            for (size_t i = 0; i < std::min(mixed, std::min(samples.size(), block->getSampleCount())); ++i) {
                // A fading voice is scaled by the fade ramp; the peak passed on below is taken
                // from the unfaded samples.
                const double sample = voice->fadeLength > 0 ? samples[i] * fadeGain(*voice, i) : samples[i];
                sum[i] += kVoiceGain * sample;
            }
            follow(*voice, peakOf(samples), end - start, context);
        }
        for (size_t i = 0; i < mixed; ++i) {
            // The sum of all voices is soft-clipped sample by sample through hyperbolicTangent.
            out[start + i] = Engine::Util::hyperbolicTangent(sum[i]);
        }
    }

    static double fadeGain(const Voice& voice, size_t frame)
    {
        // A linear ramp: with fadeLength 220, frame 0 of a fresh fade gets 219/220, and from the
        // 220th fade frame on the gain is 0.
        const size_t reached = voice.fadeDone + frame + 1;
        return reached >= voice.fadeLength ? 0.0 : double(voice.fadeLength - reached) / double(voice.fadeLength);
    }

    void follow(Voice& voice, double peak, size_t frames, const AudioContext& context)
    {
        // A fading voice, playing or releasing, only counts fade frames and is freed once the fade
        // is complete.
        if (voice.fadeLength > 0) {
            voice.fadeDone += frames;
            if (voice.fadeDone >= voice.fadeLength) {
                voice.state = Free;
            }
            return;
        }
        if (voice.state != Releasing) {
            return;
        }
        voice.releasedFrames += frames;
        // Pieces whose peak is below 1e-5 (−100 dBFS) add to the quiet time; any louder piece
        // resets it.
        voice.quietFrames = peak < 1e-5 ? voice.quietFrames + frames : 0;
        if (finished(voice, context)) {
            voice.state = Free;
        } else if (voice.releasedFrames >= 10u * static_cast<size_t>(std::max(0, context.sampleRate))) {
            voice.fadeLength = std::max<size_t>(1, static_cast<size_t>(std::max(0, context.sampleRate) * 0.005));
            voice.fadeDone = 0;
        }
    }

    bool finished(Voice& voice, const AudioContext& context) const
    {
        // A voice with ADSRs is finished when all of them are idle. A voice without one needs
        // quiet for at least a whole buffer of the caller's context, not of the piece, and at
        // least one frame.
        bool hasEnvelope = false;
        for (const auto& module : voice.graph.getModules()) {
            if (const auto* envelope = dynamic_cast<const ReferenceADSR*>(module.get())) {
                hasEnvelope = true;
                if (!envelope->finished()) {
                    return false;
                }
            }
        }
        return hasEnvelope || voice.quietFrames >= std::max<size_t>(framesOf(context), 1);
    }

    static double peakOf(const std::vector<double>& samples)
    {
        // Largest absolute sample, or 0 for an empty block.
        double peak = 0.0;
        for (const double sample : samples) {
            peak = std::max(peak, std::abs(sample));
        }
        return peak;
    }

    Voice* playing(int note)
    {
        // With two voices on one note, the oldest playing one is returned, so note-offs release
        // them in start order.
        for (Voice* voice : active) {
            if (voice->state == Playing && voice->note == note) {
                return voice;
            }
        }
        return nullptr;
    }

    void release(int note)
    {
        // Only a playing voice is released; a releasing voice keeps its counters, and a waiting
        // note-on is untouched.
        if (Voice* voice = playing(note)) {
            voice->state = Releasing;
            voice->releasedFrames = 0;
            voice->quietFrames = 0;
        }
    }

    // inner is only cloned, never processed. later holds waiting note-ons whose frames count from
    // the start of the next pass.
    AudioGraph inner;
    std::vector<Voice> voices;
    std::vector<Voice*> active;
    std::vector<int> heldNoteOffs;
    std::vector<Event> events;
    std::vector<Event> later;
};

// ---------------------------------------------------------------------------
// The instruments and the script they play.

Engine::Config::InstrumentConfig configFrom(const nlohmann::json& text)
{
    // Converts through the from_json conversion that InstrumentConfig provides for nlohmann::json;
    // a malformed config throws.
    return text.get<Engine::Config::InstrumentConfig>();
}

// The voice of the speed benchmarks: saw -> filter -> ADSR -> collector.
nlohmann::json referenceVoice()
{
    // Modules are listed from the collector back to the oscillator. Only the waveform is set, so
    // the filter and ADSR run on their defaults.
    return {{"name", "ref"},
            {"modules",
             {{{"type", "instrument_audio_out"}, {"name", "ref_instrument_audio_out"}},
              {{"type", "adsr"}, {"name", "ref_amp"}},
              {{"type", "filter"}, {"name", "ref_filter"}},
              {{"type", "oscillator"}, {"name", "ref_osc"}, {"params", {{"waveform", "sawtooth"}}}}}},
            {"connections",
             {{{"from", "ref_osc:out"}, {"to", "ref_filter:in"}},
              {{"from", "ref_filter:out"}, {"to", "ref_amp:in"}},
              {{"from", "ref_amp:out"}, {"to", "ref_instrument_audio_out:in"}}}}};
}

// Envelopes bend the oscillator's pitch and sweep a band-pass filter. The
// pitch envelope is listed before the oscillator, so a voice runs it after
// the oscillator: each oscillator bends with the curve the voice before sent.
nlohmann::json controlledVoice()
{
    // In the reference envelope, sustain 1.0 ends the pitch curve's decay on its first sample, so
    // the curve holds 1, no bend, while the gate is on. It then drops linearly to 0, two octaves
    // down, over the 0.1 s release. The cutoff peaks at 300 + 5000 = 5300 Hz and sustains at 2300
    // Hz.
    return {{"name", "cv"},
            {"modules",
             {{{"type", "instrument_audio_out"}, {"name", "cv_instrument_audio_out"}},
              {{"type", "adsr"}, {"name", "cv_amp"}, {"params", {{"attack", 0.02}, {"release", 0.05}}}},
              {{"type", "filter"},
               {"name", "cv_filter"},
               {"params", {{"type", "bandpass"}, {"cutoff", 300.0}, {"resonance", 3.0}, {"envamount", 5000.0}}}},
              {{"type", "envelope"},
               {"name", "cv_fenv"},
               {"params", {{"attack", 0.05}, {"decay", 0.3}, {"sustain", 0.4}, {"release", 0.2}}}},
              {{"type", "envelope"},
               {"name", "cv_penv"},
               {"params", {{"attack", 0.0}, {"decay", 0.2}, {"sustain", 1.0}, {"release", 0.1}}}},
              {{"type", "oscillator"}, {"name", "cv_osc"}, {"params", {{"waveform", "triangle"}}}}}},
            {"connections",
             {{{"from", "cv_osc:out"}, {"to", "cv_filter:in"}},
              {{"from", "cv_penv:out"}, {"to", "cv_osc:freqcv"}},
              {{"from", "cv_fenv:out"}, {"to", "cv_filter:cutoffCV"}},
              {{"from", "cv_filter:out"}, {"to", "cv_amp:in"}},
              {{"from", "cv_amp:out"}, {"to", "cv_instrument_audio_out:in"}}}}};
}

// The same with the pitch envelope running before the oscillator.
nlohmann::json controlledInOrder()
{
    // Positions 4 and 5 of controlledVoice's list are the pitch envelope and the oscillator;
    // swapping them lists the oscillator first.
    nlohmann::json voice = controlledVoice();
    auto& modules = voice["modules"];
    std::swap(modules[4], modules[5]);
    return voice;
}

// Listed so that a voice runs the ADSR before the filter and the filter before
// the oscillator: each block crosses from one voice into the next through the
// shared ports.
nlohmann::json scrambledVoice()
{
    // Besides the order, the filter is a high-pass and the waveform a square.
    return {{"name", "mix"},
            {"modules",
             {{{"type", "oscillator"}, {"name", "mix_osc"}, {"params", {{"waveform", "square"}}}},
              {{"type", "filter"}, {"name", "mix_filter"}, {"params", {{"type", "highpass"}}}},
              {{"type", "adsr"}, {"name", "mix_amp"}},
              {{"type", "instrument_audio_out"}, {"name", "mix_instrument_audio_out"}}}},
            {"connections",
             {{{"from", "mix_osc:out"}, {"to", "mix_filter:in"}},
              {{"from", "mix_filter:out"}, {"to", "mix_amp:in"}},
              {{"from", "mix_amp:out"}, {"to", "mix_instrument_audio_out:in"}}}}};
}

// The config is made by a function, so each test builds its own, and a preset that fails to load
// fails inside its own SetUp.
struct SoundCase {
    std::string name;
    std::function<Engine::Config::InstrumentConfig()> config;
};

// gtest prints a parameter through PrintTo, so failure messages name the case.
void PrintTo(const SoundCase& soundCase, std::ostream* out)
{
    *out << soundCase.name;
}

std::vector<SoundCase> soundCases()
{
    std::vector<SoundCase> cases{
        {"reference_voice",
         [] {
             return configFrom(referenceVoice());
         }},
        {"control_inputs",
         [] {
             return configFrom(controlledInOrder());
         }},
        {"control_from_the_voice_before",
         [] {
             return configFrom(controlledVoice());
         }},
        {"scrambled_order",
         [] {
             return configFrom(scrambledVoice());
         }},
    };
    // Presets are read from presets/<name>.json under QV_SOURCE_DIR and may use only the module
    // types referenceFor knows. The lambda captures a pointer to a string literal, which lives for
    // the whole program.
    for (const char* preset : {"bass", "hat", "lead", "pad", "pluck"}) {
        cases.push_back({std::string("preset_") + preset, [preset] {
                             return Engine::Config::loadInstrumentConfig(std::filesystem::path(QV_SOURCE_DIR)
                                                                         / "presets" / (std::string(preset) + ".json"));
                         }});
    }
    return cases;
}

// Every parameter of every module of one type in the instrument.
template <typename T>
void setAll(Engine::Module::Instrument& instrument, const std::string& type, const std::string& param, T value)
{
    // Writes through the shared parameter object, so engine and reference see the value at once;
    // it throws if a module of the type lacks the parameter. The script also passes enum values
    // outside the named ones.
    for (const auto& module : instrument.getGraph().getModules()) {
        if (module->getType() == type) {
            sharedParam<T>(*module, param)->value = value;
        }
    }
}

class InstrumentSoundTest : public ::testing::TestWithParam<SoundCase> {
protected:
    void SetUp() override
    {
        // The engine is built first because the reference is built from its modules and shares
        // their parameters.
        config = GetParam().config();
        Engine::Config::InstrumentBuilder builder(&ModuleFactory::getInstance(), nullptr);
        ::testing::internal::CaptureStderr();
        engine = std::dynamic_pointer_cast<Engine::Module::Instrument>(builder.buildInstrument(config));
        ::testing::internal::GetCapturedStderr();
        // An ASSERT in SetUp ends the test before its body runs when the build yields no
        // Instrument.
        ASSERT_NE(engine, nullptr);
        reference = std::make_unique<ReferenceInstrument>(*engine, config);
    }

    void noteOn(int note, int frame = 0)
    {
        // The note-on goes to the engine's first input port with velocity 100, and to the
        // reference with the same frame.
        engine->getInputs()[0]->push(
            std::make_shared<Engine::Signal::EventSignal>(EventType::NoteOn, static_cast<uint8_t>(note), 100, frame));
        reference->noteOn(note, frame);
    }

    void noteOff(int note, int frame = 0)
    {
        // The same for note-offs, with velocity 0.
        engine->getInputs()[0]->push(
            std::make_shared<Engine::Signal::EventSignal>(EventType::NoteOff, static_cast<uint8_t>(note), 0, frame));
        reference->noteOff(note, frame);
    }

    // One pass of both; false (with the failure reported) when they differ.
    bool pass(int index)
    {
        // Both render one block with their own contexts, to which the script applies the same
        // changes.
        engine->process(engineContext);
        const std::vector<double> expected = reference->process(referenceContext);

        const auto sent = std::dynamic_pointer_cast<AudioSignal>(engine->getOutputs()[0]->getLastSignal());
        EXPECT_NE(sent, nullptr) << "pass " << index;
        if (!sent) {
            return false;
        }
        const std::vector<double> samples = sent->getSamples();
        // loudest feeds the final audibility check, while loudestExpected, including this pass,
        // sets the tolerance. A loudest expected sample of 0.5 allows 5e-7; before anything is
        // heard, the allowance is 0 and every sample must match exactly.
        for (const double sample : samples) {
            loudest = std::max(loudest, std::abs(sample));
        }
        for (const double sample : expected) {
            loudestExpected = std::max(loudestExpected, std::abs(sample));
        }
        EXPECT_EQ(sent->getSampleCount(), expected.size()) << "pass " << index;
        EXPECT_EQ(samples.size(), expected.size()) << "pass " << index;
        EXPECT_EQ(engine->getVoicePool().getActiveVoices().size(), reference->activeVoices()) << "pass " << index;
        // The reference context holds the frequency and gate that renderPiece last wrote, compared
        // with what the engine left in its own context.
        EXPECT_EQ(engineContext.frequency, referenceContext.frequency) << "pass " << index;
        EXPECT_EQ(engineContext.gate, referenceContext.gate) << "pass " << index;
        const double allowed = kTolerance * loudestExpected;
        for (size_t i = 0; i < std::min(samples.size(), expected.size()); ++i) {
            // The negated form also fails on NaN; only the first differing sample is reported.
            if (!(std::abs(samples[i] - expected[i]) <= allowed)) {
                ADD_FAILURE() << "pass " << index << ", sample " << i << ": " << samples[i] << " instead of "
                              << expected[i];
                return false;
            }
        }
        // Also false when any EXPECT above has failed in this test.
        return !::testing::Test::HasFailure();
    }

    Engine::Config::InstrumentConfig config;
    std::shared_ptr<Engine::Module::Instrument> engine;
    std::unique_ptr<ReferenceInstrument> reference;
    // Two contexts, changed in step by the script, so neither path sees what the other wrote into
    // its own.
    AudioContext engineContext;
    AudioContext referenceContext;
    double loudest = 0.0;
    double loudestExpected = 0.0;
};

// Chords held and released, notes started and released inside the block and
// on its last frame, a note-off on the frame of its note-on, every
// waveform, every filter type and an unknown one, the cutoff at both clamps,
// no resonance, instant envelope segments, a full pool and a dropped note, a
// change of block size and sample rate, and held notes fallen silent that are
// heard again.
TEST_P(InstrumentSoundTest, SoundsLikeTheReference)
{
    // 420 passes; most steps are empty and just render a block.
    const std::vector<std::function<void()>> script = [this] {
        std::vector<std::function<void()>> steps(420);
        // Note 72's note-off falls on its note-on's frame and waits for the next pass.
        steps[0] = [this] {
            for (const int note : {48, 55, 60, 72}) {
                noteOn(note);
            }
            noteOff(72);
        };
        // Note 60 is already playing, so this starts a second voice on it; the note-off in pass 30
        // releases the older one.
        steps[3] = [this] {
            noteOn(64, 300);
            noteOn(60, 17);
        };
        steps[30] = [this] {
            noteOff(48, 511);
            noteOff(60, 1);
            // Note 67 is released on the frame after it starts, so it plays a single frame before
            // releasing.
            noteOn(67, 200);
            noteOff(67, 201);
        };
        steps[45] = [this] {
            // Pitch 7 stays set until pass 115. A cutoff of 30000 Hz clamps to the upper limit,
            // and frame 700 clamps to the last frame of any shorter block.
            setAll(*engine, "oscillator", "waveform", WaveformType::Sine);
            setAll(*engine, "oscillator", "pitch", 7.0);
            setAll(*engine, "filter", "cutoff", 30000.0);
            noteOn(36, 700);
        };
        steps[60] = [this] {
            setAll(*engine, "oscillator", "waveform", WaveformType::Square);
            setAll(*engine, "filter", "type", FilterType::HighPass);
            // Cutoff 0 clamps to 20 Hz and resonance 0 to the 0.001 floor, while attack and
            // release of 0 make those ADSR stages instant.
            setAll(*engine, "filter", "cutoff", 0.0);
            setAll(*engine, "filter", "resonance", 0.0);
            setAll(*engine, "adsr", "attack", 0.0);
            setAll(*engine, "adsr", "release", 0.0);
            noteOn(50);
            noteOff(55);
        };
        steps[75] = [this] {
            setAll(*engine, "oscillator", "waveform", WaveformType::Triangle);
            setAll(*engine, "filter", "type", FilterType::BandPass);
            setAll(*engine, "filter", "cutoff", 2500.0);
            setAll(*engine, "filter", "resonance", 4.0);
            // With decay 0, the level snaps to sustain 0.3 as the attack ends.
            setAll(*engine, "adsr", "decay", 0.0);
            setAll(*engine, "adsr", "sustain", 0.3);
            noteOff(64);
            noteOff(36);
        };
        steps[90] = [this] {
            setAll(*engine, "oscillator", "waveform", WaveformType::Noise);
            // 7 is none of the three filter types, so the filters pass audio through.
            setAll(*engine, "filter", "type", static_cast<FilterType>(7));
            setAll(*engine, "adsr", "attack", 0.05);
            setAll(*engine, "adsr", "release", 0.2);
            noteOn(61);
        };
        steps[105] = [this] {
            // 9 is none of the five waveforms, so the reference oscillators output zeros.
            setAll(*engine, "oscillator", "waveform", static_cast<WaveformType>(9));
            noteOn(62);
        };
        steps[115] = [this] {
            setAll(*engine, "oscillator", "waveform", WaveformType::Sawtooth);
            setAll(*engine, "oscillator", "pitch", -5.0);
            setAll(*engine, "filter", "type", FilterType::LowPass);
            setAll(*engine, "filter", "resonance", 1.5);
            setAll(*engine, "adsr", "decay", 0.1);
            // Twenty note-ons on frame 0 overrun the sixteen slots; the rest evict voices and wait
            // a fade length, or are dropped.
            for (int note = 30; note < 50; ++note) {
                noteOn(note);
            }
        };
        steps[200] = [this] {
            // Covers notes never played, which change nothing, and waiting ones, which are
            // dropped.
            for (int note = 30; note < 70; ++note) {
                noteOff(note);
            }
        };
        steps[260] = [this] {
            for (const int note : {45, 57, 69}) {
                noteOn(note);
            }
        };
        steps[300] = [this] {
            // From here blocks are 100 frames at 48000 Hz, so a 240-frame fade spans several
            // passes. Note 83's on at 150 and off at 160 both clamp to frame 99, so its note-off
            // is held.
            engineContext.bufferSize = referenceContext.bufferSize = 100;
            engineContext.sampleRate = referenceContext.sampleRate = 48000;
            noteOn(81, 40);
            noteOn(83, 150);
            noteOff(83, 160);
        };
        // Notes at the top of the range, where a sample is within reach of
        // both the jumps or corners of a period, and one below, where it
        // reaches one of them at a time.
        steps[320] = [this] {
            // With pitch -5, note 127 steps about 0.196 per sample at 48 kHz, so a sample 0.25
            // from both jumps lies inside both corrections. Note 113 steps about 0.087, and no
            // sample does. The notes start on frames 13, 20 and 27.
            setAll(*engine, "oscillator", "waveform", WaveformType::Square);
            for (const int note : {113, 120, 127}) {
                noteOn(note, note - 100);
            }
        };
        steps[330] = [this] {
            setAll(*engine, "oscillator", "waveform", WaveformType::Triangle);
        };
        steps[340] = [this] {
            setAll(*engine, "oscillator", "waveform", WaveformType::Sawtooth);
        };
        steps[350] = [this] {
            for (const int note : {113, 120, 127}) {
                noteOff(note);
            }
        };
        steps[360] = [this] {
            for (const int note : {45, 57, 69, 81}) {
                // Each note-off's frame equals its note number, 45 to 81, all inside the 100-frame
                // block.
                noteOff(note, note);
            }
        };
        // Held notes fall silent, and are heard again from where their
        // oscillators have gone on to in the meantime.
        steps[370] = [this] {
            // Sustain 0 silences held notes without ending them. The reference ADSR's Sustain
            // reads the parameter every sample, so setting 0.6 at pass 395 brings them back at
            // once.
            setAll(*engine, "adsr", "attack", 0.0);
            setAll(*engine, "adsr", "decay", 0.01);
            setAll(*engine, "adsr", "sustain", 0.0);
            noteOn(50);
            noteOn(62);
        };
        steps[395] = [this] {
            setAll(*engine, "adsr", "sustain", 0.6);
        };
        steps[410] = [this] {
            noteOff(50);
            noteOff(62);
        };
        return steps;
    }();

    // The ASSERT stops the script at the first pass that differs.
    for (size_t index = 0; index < script.size(); ++index) {
        if (script[index]) {
            script[index]();
        }
        ASSERT_TRUE(pass(static_cast<int>(index))) << GetParam().name;
    }
    // The engine's loudest sample must exceed 0.05, so a pair of silent paths cannot pass.
    EXPECT_GT(loudest, 0.05) << "the script is heard";
}

// Each case is named after its SoundCase::name.
INSTANTIATE_TEST_SUITE_P(Instruments, InstrumentSoundTest, ::testing::ValuesIn(soundCases()),
                         [](const ::testing::TestParamInfo<SoundCase>& info) {
                             return info.param.name;
                         });

} // namespace
