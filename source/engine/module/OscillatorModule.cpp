#include "engine/module/OscillatorModule.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Console.hpp"
#include "common/Events.hpp"
#include "common/MessageReaders.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/ExportedParameter.hpp"
#include "engine/module/LaneKernels.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/OneLaneProcess.hpp"
#include "engine/module/PortReaders.hpp"
#include "engine/module/VoiceLanes.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"
#include "engine/util/MathConstants.hpp"
#include "engine/util/VectorKernel.hpp"

namespace Engine::Module {

namespace {

// Each unit of control value away from 1 moves the pitch by two octaves.
constexpr double kSemitonesPerControlUnit = 24.0;
// Any value that names no waveform: the oscillator is silent.
constexpr auto kNoWaveform = static_cast<WaveformType>(-1);

// The kernel is written once over its lane type: `double` for one voice,
// LaneVector for kLaneVectorWidth voices side by side. Every operation on a
// LaneVector is that operation on each lane, so a voice sounds the same bit
// for bit whichever way it is rendered.

template <typename Lane> [[gnu::always_inline]] constexpr Lane splat(double value)
{
    return Lane{} + value;
}

[[gnu::always_inline]] inline double laneAt(double value, std::size_t)
{
    return value;
}
[[gnu::always_inline]] inline double laneAt(const LaneVector& value, std::size_t lane)
{
    return value[lane];
}
[[gnu::always_inline]] inline void setLane(double& value, std::size_t, double laneValue)
{
    value = laneValue;
}
[[gnu::always_inline]] inline void setLane(LaneVector& value, std::size_t lane, double laneValue)
{
    value[lane] = laneValue;
}

// The noise streams of a value's lanes: one lane's generator, or the states
// of several generators stepped side by side and put back at the end.
template <typename Lane> struct NoiseStreams {
    NoiseGenerator* generator;

    [[gnu::always_inline]] double draw() { return generator->next(); }
};

template <> struct NoiseStreams<LaneVector> {
    Util::LaneBits states;

    [[gnu::always_inline]] LaneVector draw() { return NoiseGenerator::drawSideBySide<LaneVector>(states); }
};

// The waveform as drawn, at phase p.
template <WaveformType Type, typename Lane>
[[gnu::always_inline]] inline Lane drawnValue(const Lane& p, NoiseStreams<Lane>& noise)
{
    if constexpr (Type == WaveformType::Square) {
        return p < 0.5 ? splat<Lane>(1.0) : splat<Lane>(-1.0);
    } else if constexpr (Type == WaveformType::Triangle) {
        // As fabs for every number: only the sign of a zero differs, and
        // either zero gives -1.
        const Lane offset = p - 0.5;
        return (offset < 0.0 ? -offset : offset) * 4.0 - 1.0;
    } else if constexpr (Type == WaveformType::Sawtooth) {
        return 2.0 * p - 1.0;
    } else if constexpr (Type == WaveformType::Noise) {
        return noise.draw();
    } else {
        Lane value{};
        for (std::size_t lane = 0; lane < kLanesIn<Lane>; ++lane) {
            if constexpr (Type == WaveformType::Sine) {
                setLane(value, lane, std::sin(laneAt(p, lane) * Util::kTwoPi));
            }
        }
        return value;
    }
}

// Band-limiting. Each jump (sawtooth, square) and each corner (triangle) is
// drawn as the band-limited step (or its integral, the ramp) would be: the
// drawn waveform plus a residual over the kEdgeSamples samples either side of
// the edge. The step is a smooth odd polynomial of degree 7 over that span,
// fitted to the integral of a Kaiser-windowed sinc (cutoff 0.28 of the sample
// rate, beta 3.5): what folds back from above half the sample rate stays
// 40 dB or more under the note up to the top key at 44,100 Hz. The edges'
// places follow from the phase and the step, so the residual needs no
// memory. Below half a period per frame a sample is within reach of at most
// the last and the next edge of each kind; above it (a note past half the
// sample rate) the waveform stays as drawn.
constexpr double kEdgeSamples = 2.0;
constexpr std::array<double, 4> kStepCoefficients{1.148104500291546, -1.3020009423119416, 0.9441132297204422,
                                                  -0.29021678770004661};
// The shortest step still corrected (0.04 Hz at 44,100 Hz): slower, a
// period outlasts any note.
constexpr double kSlowestCorrected = 1e-6;

// The smooth part of the step, x * P(x^2), without the x.
template <typename Lane> [[gnu::always_inline]] constexpr Lane stepPolynomial(const Lane& x2)
{
    Lane value = splat<Lane>(kStepCoefficients.back());
    for (std::size_t k = kStepCoefficients.size() - 1; k-- > 0;) {
        value = value * x2 + kStepCoefficients[k];
    }
    return value;
}

// Its integral, each term's coefficient divided by its new power.
template <typename Lane> [[gnu::always_inline]] constexpr Lane rampPolynomial(const Lane& x2)
{
    constexpr std::size_t last = kStepCoefficients.size() - 1;
    Lane value = splat<Lane>(kStepCoefficients[last] / static_cast<double>(2 * last + 2));
    for (std::size_t k = last; k-- > 0;) {
        value = value * x2 + kStepCoefficients[k] / static_cast<double>(2 * k + 2);
    }
    return value;
}

// Both polynomials at the span's ends, where the residuals are exactly 0.
constexpr double kStepAtEdge = stepPolynomial<double>(1.0);
constexpr double kRampAtEdge = rampPolynomial<double>(1.0);

// The band-limited step minus the drawn one, x samples from the edge in
// units of kEdgeSamples (within [-1, 1]).
template <typename Lane> [[gnu::always_inline]] inline Lane stepResidual(const Lane& x)
{
    return x * stepPolynomial<Lane>(x * x) - (x >= 0.0 ? splat<Lane>(kStepAtEdge) : splat<Lane>(-kStepAtEdge));
}

// The same for a corner whose slope changes by 1 per sample.
template <typename Lane> [[gnu::always_inline]] inline Lane rampResidual(const Lane& x)
{
    const Lane x2 = x * x;
    const Lane distance = x < 0.0 ? -x : x;
    return kEdgeSamples * ((1.0 - distance) * 0.5 + (x2 * rampPolynomial<Lane>(x2) - kRampAtEdge));
}

// How a lane reaches its edges: `reach` turns a phase distance into units of
// kEdgeSamples, and `away` puts every edge out of reach of a lane that is not
// corrected. Farther than `window` from an edge (in phase, with room for
// rounding) the edge is surely out of reach; a lane that is not corrected has
// every edge out of reach.
template <typename Lane> struct EdgeReach {
    Lane reach;
    Lane away;
    Lane window;
};

template <typename Lane> [[gnu::always_inline]] inline EdgeReach<Lane> edgeReach(const Lane& step)
{
    const Lane corrected = step > kSlowestCorrected ? (step < 0.5 ? splat<Lane>(1.0) : Lane{}) : Lane{};
    // A lane that is not corrected divides by 1 instead.
    const Lane divisor = corrected > 0.0 ? step * kEdgeSamples : splat<Lane>(1.0);
    const Lane window = corrected > 0.0 ? step * (kEdgeSamples * (1.0 + 1e-6)) : splat<Lane>(-1.0);
    return {corrected / divisor, (1.0 - corrected) * 2.0, window};
}

// Whether one lane at phase p is out of reach of every edge, so that its
// residuals are all exactly 0: lanes side by side are corrected whether or
// not, as a test of every lane costs more than it saves.
template <WaveformType Type, typename Lane>
[[gnu::always_inline]] inline bool outOfReach(const Lane& p, const EdgeReach<Lane>& edges)
{
    if constexpr (kLanesIn<Lane> == 1) {
        constexpr double spacing = Type == WaveformType::Sawtooth ? 1.0 : 0.5;
        const double since = spacing < 1.0 && p >= spacing ? p - spacing : p;
        return since > edges.window && since < spacing - edges.window;
    } else {
        (void)p;
        (void)edges;
        return false;
    }
}

// The last edge, `since` before the frame, and the next, 1 - since after it.
template <typename Lane> struct EdgePair {
    Lane last;
    Lane next;
};

template <typename Lane>
[[gnu::always_inline]] inline EdgePair<Lane> edgesAround(const Lane& since, const EdgeReach<Lane>& edges)
{
    const Lane last = since * edges.reach + edges.away;
    const Lane next = (since - 1.0) * edges.reach - edges.away;
    return {last > 1.0 ? splat<Lane>(1.0) : last, next < -1.0 ? splat<Lane>(-1.0) : next};
}

// Which edges a frame is corrected for: the last and the next of each kind,
// or, where the edges are far enough apart for the step that every other one
// is out of reach, only the nearest. Out of reach an edge's residual is
// exactly 0, so both give the same samples.
enum class Reach { EveryEdge, NearestEdge };

// The largest step at which only the nearest edge is in reach, a little under
// a quarter (sawtooth) or an eighth (edges half a period apart) of a period.
template <WaveformType Type>
constexpr double kNearestEdgeSteps = Type == WaveformType::Sawtooth ? 1.0 / 5.0 : 1.0 / 9.0;

// The waveform at phase p, band-limited, for a frame at `step`.
template <WaveformType Type, Reach Edges, typename Lane>
[[gnu::always_inline]] inline Lane valueAt(const Lane& p, const Lane& step, const EdgeReach<Lane>& edges,
                                           NoiseStreams<Lane>& noise)
{
    const Lane drawn = drawnValue<Type>(p, noise);
    if constexpr (Edges == Reach::EveryEdge
                  && (Type == WaveformType::Sawtooth || Type == WaveformType::Square
                      || Type == WaveformType::Triangle)) {
        if (outOfReach<Type>(p, edges)) {
            return drawn;
        }
    }
    if constexpr (Type == WaveformType::Sawtooth) {
        if constexpr (Edges == Reach::NearestEdge && kLanesIn<Lane> != 1) {
            // Most frames of a low note have every lane out of reach of its
            // nearest edge, the last one before half a period and the next
            // one after it (1 - p is exact there).
            const Lane fromEdge = p < 0.5 ? p : 1.0 - p;
            if (!Util::anyLane(fromEdge <= edges.window)) {
                return drawn;
            }
        }
        const EdgePair<Lane> wrap = edgesAround(p, edges);
        if constexpr (Edges == Reach::NearestEdge) {
            return drawn - 2.0 * stepResidual(p < 0.5 ? wrap.last : wrap.next);
        } else {
            return drawn - 2.0 * (stepResidual(wrap.last) + stepResidual(wrap.next));
        }
    } else if constexpr (Type == WaveformType::Square || Type == WaveformType::Triangle) {
        const EdgePair<Lane> top = edgesAround(p, edges);
        const EdgePair<Lane> middle = edgesAround(p < 0.5 ? p + 0.5 : p - 0.5, edges);
        if constexpr (Edges == Reach::NearestEdge) {
            // The top edge (phase 0) is the nearer wherever the phase is more
            // than a quarter from one half; where both are a quarter away,
            // both are out of reach. Each selection is on one comparison:
            // GCC splits a vector selection on combined comparisons into a
            // branch per lane.
            const Lane offset = p - 0.5;
            const Lane fromMiddle = offset < 0.0 ? -offset : offset;
            const Lane topEdge = p < 0.5 ? top.last : top.next;
            const Lane middleEdge = p < 0.5 ? middle.next : middle.last;
            const Lane nearest = fromMiddle > 0.25 ? topEdge : middleEdge;
            if constexpr (Type == WaveformType::Square) {
                const Lane residual = stepResidual(nearest);
                return drawn + 2.0 * (fromMiddle > 0.25 ? residual : -residual);
            } else {
                const Lane residual = rampResidual(nearest);
                return drawn + step * 8.0 * (fromMiddle > 0.25 ? -residual : residual);
            }
        } else if constexpr (Type == WaveformType::Square) {
            return drawn
                + 2.0
                * ((stepResidual(top.last) + stepResidual(top.next))
                   - (stepResidual(middle.last) + stepResidual(middle.next)));
        } else {
            // The slope turns by 8 * step per frame at each corner: down
            // at phase 0, up at one half.
            return drawn
                + step * 8.0
                * ((rampResidual(middle.last) + rampResidual(middle.next))
                   - (rampResidual(top.last) + rampResidual(top.next)));
        }
    } else {
        (void)step;
        (void)edges;
        return drawn;
    }
}

// Wraps into [0, 1). Lanes side by side have every phase and step in
// [0, 1) (runWaveform sees to it), so every sum is below 2 and one
// subtraction does; one lane wraps whatever its step, even past the sample
// rate, and p - floor(p) gives the same where one subtraction would do.
template <typename Lane> [[gnu::always_inline]] inline Lane wrapPhase(Lane p)
{
    p = p >= 1.0 ? p - 1.0 : p;
    if constexpr (kLanesIn<Lane> == 1) {
        if (p >= 1.0 || p < 0.0) [[unlikely]] {
            p -= std::floor(p);
        }
    }
    return p;
}

// The voices of one block, each in its lane: the sample of voice v at frame
// i is at output[i * stride + v], and its control value, when there is a
// control curve, at the same place in `control` (a curve shorter than the
// block holds its last value).
struct LaneRun {
    std::array<double, kMaxVoiceLanes> phases{};
    std::array<double, kMaxVoiceLanes> bases{}; // Hz
    std::array<NoiseGenerator*, kMaxVoiceLanes> noises{};
    double sampleRate = 0.0;
    const double* control = nullptr;
    size_t controlCount = 0;
    double* output = nullptr;
    size_t frames = 0;
    size_t stride = 1;
};

// The phase step of a frame whose control value is `value`.
double bentStep(double base, double value, double sampleRate)
{
    return base * std::pow(2.0, (value - 1.0) * kSemitonesPerControlUnit / 12.0) / sampleRate;
}

// One block of `Vectors` values of type Lane side by side, kLanesIn<Lane>
// voices each, from voice `first`; side by side, their phases advance
// independently, so one value's sums wait less on the last. With a control
// curve (one lane only) each frame has its own step, worked out again only
// when the control value changes.
template <WaveformType Type, Reach Edges, typename Lane, size_t Vectors, bool Drawn>
[[gnu::always_inline]] inline void runLanes(LaneRun& run, size_t first)
{
    constexpr size_t width = kLanesIn<Lane>;
    const size_t frames = run.frames;
    const size_t stride = run.stride;
    const double* const control = run.control;
    NoiseGenerator* const* const noises = run.noises.data() + first;
    double* const output = run.output + first;
    Lane p[Vectors];
    Lane step[Vectors];
    EdgeReach<Lane> edges[Vectors];
    NoiseStreams<Lane> noise[Vectors];
    std::array<double, Vectors * width> lastValues{};
    for (size_t k = 0; k < Vectors; ++k) {
        loadLanes(p[k], run.phases.data() + first + k * width);
        if constexpr (width == 1) {
            noise[k].generator = noises[k];
        } else {
            for (size_t lane = 0; lane < width; ++lane) {
                noise[k].states[lane] = noises[k * width + lane]->getState();
            }
        }
        for (size_t lane = 0; lane < width; ++lane) {
            const size_t voice = first + k * width + lane;
            double laneStep = run.bases[voice] / run.sampleRate;
            if (control != nullptr) {
                lastValues[k * width + lane] = control[voice];
                laneStep = bentStep(run.bases[voice], control[voice], run.sampleRate);
            }
            setLane(step[k], lane, laneStep);
        }
        edges[k] = edgeReach(step[k]);
    }
    for (size_t i = 0; i < frames; ++i) {
        // Unrolled, so that each value's phase stays in a register.
#pragma GCC unroll 4
        for (size_t k = 0; k < Vectors; ++k) {
            if (control != nullptr) {
                bool bent = false;
                for (size_t lane = 0; lane < width; ++lane) {
                    const size_t voice = k * width + lane;
                    const double value = control[std::min(i, run.controlCount - 1) * stride + first + voice];
                    if (!(value == lastValues[voice])) {
                        setLane(step[k], lane, bentStep(run.bases[first + voice], value, run.sampleRate));
                        lastValues[voice] = value;
                        bent = true;
                    }
                }
                if (bent) {
                    edges[k] = edgeReach(step[k]);
                }
            }
            if constexpr (Drawn) {
                const Lane value = valueAt<Type, Edges>(p[k], step[k], edges[k], noise[k]);
                storeLanes(output + i * stride + k * width, value);
            } else if constexpr (Type == WaveformType::Noise) {
                noise[k].draw();
            }
            p[k] = wrapPhase(p[k] + step[k]);
        }
    }
    for (size_t k = 0; k < Vectors; ++k) {
        storeLanes(run.phases.data() + first + k * width, p[k]);
        if constexpr (width > 1) {
            for (size_t lane = 0; lane < width; ++lane) {
                noises[k * width + lane]->setState(noise[k].states[lane]);
            }
        }
    }
}

// Whether every phase and step is in [0, 1) and no control curve bends
// them: the samples are then finite, and the lanes can run side by side.
bool withinPeriods(const LaneRun& run, size_t voices)
{
    const auto inPeriod = [](double value) {
        return value >= 0.0 && value < 1.0;
    };
    bool within = run.control == nullptr;
    for (size_t v = 0; v < voices && within; ++v) {
        within = inPeriod(run.phases[v]) && inPeriod(run.bases[v] / run.sampleRate);
    }
    return within;
}

// The lanes as wide as the stride allows within their periods, otherwise
// voice by voice; drawn, or only stepped through the block (Drawn false).
// Inlined, so that it is built for each vector unit the kernel is.
template <WaveformType Type, bool Drawn> [[gnu::always_inline]] inline void runWaveform(LaneRun& run, size_t voices)
{
    if (withinPeriods(run, voices) && (run.stride == kMaxVoiceLanes || run.stride == kLaneVectorWidth)) {
        bool nearestOnly = true;
        for (size_t v = 0; v < voices; ++v) {
            nearestOnly = nearestOnly && run.bases[v] / run.sampleRate < kNearestEdgeSteps<Type>;
        }
        if (run.stride == kMaxVoiceLanes) {
            if (nearestOnly) {
                runLanes<Type, Reach::NearestEdge, LaneVector, kMaxVoiceLanes / kLaneVectorWidth, Drawn>(run, 0);
            } else {
                runLanes<Type, Reach::EveryEdge, LaneVector, kMaxVoiceLanes / kLaneVectorWidth, Drawn>(run, 0);
            }
        } else if (nearestOnly) {
            runLanes<Type, Reach::NearestEdge, LaneVector, 1, Drawn>(run, 0);
        } else {
            runLanes<Type, Reach::EveryEdge, LaneVector, 1, Drawn>(run, 0);
        }
        return;
    }
    for (size_t v = 0; v < voices; ++v) {
        runLanes<Type, Reach::EveryEdge, double, 1, Drawn>(run, v);
    }
}

nlohmann::json exportParameters(const IModule& module)
{
    nlohmann::json parameters = nlohmann::json::object();
    if (const auto waveform = exportedParam<WaveformType>(module, "waveform")) {
        parameters["waveform"] = static_cast<int>(*waveform);
    }
    if (const auto pitch = exportedParam<double>(module, "pitch")) {
        parameters["pitch"] = *pitch;
    }
    return parameters;
}

constexpr VoiceKernel kKernel = voiceKernelFor<OscillatorModule>(Signal::SignalType::Audio);
constexpr ModuleType kType{"oscillator", exportParameters, &kKernel};

} // namespace

OscillatorModule::OscillatorModule() : OscillatorModule("OscillatorModule") {}

OscillatorModule::OscillatorModule(std::string moduleName)
    : waveform(std::make_shared<Param<WaveformType>>("waveform", WaveformType::Sine))
    , pitch(std::make_shared<Param<double>>("pitch", 0.0))
{
    params = {waveform, pitch};
    outputs.push_back(std::make_shared<Port::OutputPort>("out", Signal::SignalType::Audio));
    inputs.push_back(std::make_shared<Port::InputPort>("freqcv", Signal::SignalType::Control));
    name = std::move(moduleName);
}

IModule* OscillatorModule::clone() const
{
    auto* copy = new OscillatorModule(*this);
    copy->noise = noise.split();
    return copy;
}

double OscillatorModule::waveformValue(WaveformType type, double p, NoiseGenerator& noise)
{
    NoiseStreams<double> stream{&noise};
    switch (type) {
    case WaveformType::Sine:
        return drawnValue<WaveformType::Sine>(p, stream);
    case WaveformType::Square:
        return drawnValue<WaveformType::Square>(p, stream);
    case WaveformType::Triangle:
        return drawnValue<WaveformType::Triangle>(p, stream);
    case WaveformType::Sawtooth:
        return drawnValue<WaveformType::Sawtooth>(p, stream);
    case WaveformType::Noise:
        return drawnValue<WaveformType::Noise>(p, stream);
    }
    return drawnValue<kNoWaveform>(p, stream);
}

void OscillatorModule::process(AudioContext& context)
{
    processOneLane(*this, context, outputBlocks);
}

template <bool Drawn>
inline bool OscillatorModule::runVoices(std::span<OscillatorModule* const> voices, const LaneBlocks& blocks)
{
    const size_t count = voices.size();
    double* const frequencies = blocks.frequencies;
    if (count == 0 || count > blocks.stride) {
        return Drawn;
    }
    const OscillatorModule& shared = *voices.front();
    const double ratio = std::pow(2.0, shared.pitch->value / 12.0);
    // The filler lanes stand still at phase 0 and draw from a generator of their own.
    NoiseGenerator filler;
    LaneRun run;
    run.noises.fill(&filler);
    run.sampleRate = blocks.sampleRate;
    run.control = blocks.controlCount == 0 ? nullptr : blocks.inputs[0];
    run.controlCount = blocks.controlCount;
    run.output = blocks.output;
    run.frames = blocks.frames;
    run.stride = blocks.stride;
    for (size_t v = 0; v < count; ++v) {
        run.phases[v] = voices[v]->phase;
        run.bases[v] = frequencies[v] * ratio;
        run.noises[v] = &voices[v]->noise;
    }
    if (!Drawn && !withinPeriods(run, count)) {
        return false;
    }
    for (size_t v = 0; v < count; ++v) {
        frequencies[v] = run.bases[v];
    }
    switch (shared.waveform->value) {
    case WaveformType::Sine:
        runWaveform<WaveformType::Sine, Drawn>(run, count);
        break;
    case WaveformType::Square:
        runWaveform<WaveformType::Square, Drawn>(run, count);
        break;
    case WaveformType::Triangle:
        runWaveform<WaveformType::Triangle, Drawn>(run, count);
        break;
    case WaveformType::Sawtooth:
        runWaveform<WaveformType::Sawtooth, Drawn>(run, count);
        break;
    case WaveformType::Noise:
        runWaveform<WaveformType::Noise, Drawn>(run, count);
        break;
    default:
        runWaveform<kNoWaveform, Drawn>(run, count);
        break;
    }
    for (size_t v = 0; v < count; ++v) {
        voices[v]->phase = run.phases[v];
    }
    return true;
}

QV_VECTOR_KERNEL
const double* OscillatorModule::processVoices(std::span<OscillatorModule* const> voices, const LaneBlocks& blocks)
{
    runVoices<true>(voices, blocks);
    return blocks.output;
}

QV_VECTOR_KERNEL
bool OscillatorModule::skipVoices(std::span<OscillatorModule* const> voices, const LaneBlocks& blocks)
{
    return runVoices<false>(voices, blocks);
}

WaveformType OscillatorModule::getWaveform() const
{
    return waveform->value;
}

void OscillatorModule::subscribe()
{
    subscribeWhileAlive(Events::ModuleUpdated, &OscillatorModule::onModuleUpdated);
}

void OscillatorModule::onModuleUpdated(const nlohmann::json& data)
{
    if (!isUpdateFor(data, getName())) {
        return;
    }
    const std::string parameter = Common::readString(data, "parameter");
    const nlohmann::json& value = Common::requireKey(data, "value");
    if (parameter == "waveform") {
        setWaveform(value);
    } else if (parameter == "pitch") {
        pitch->value = Common::readDouble(value);
    }
}

void OscillatorModule::setWaveform(const nlohmann::json& value)
{
    if (value.is_string()) {
        const std::string text = Common::readString(value);
        if (const auto type = waveformNamed(text)) {
            waveform->value = *type;
            return;
        }
        Common::Console::warning("Warning: Unknown waveform type ", text, " for parameter waveform in module ",
                                 getName());
    } else if (value.is_number_integer()) {
        // Codes 0 to 3 only: noise is chosen by its name.
        const double code = Common::readDouble(value);
        if (code >= 0.0 && code <= 3.0) {
            waveform->value = static_cast<WaveformType>(static_cast<int>(code));
        }
    }
}

void OscillatorModule::accept(IVisitor& visitor)
{
    visitor.visit(*this, kType);
}

double OscillatorModule::getPhase() const
{
    return phase;
}

} // namespace Engine::Module

namespace {
const ModuleRegistrar registrar(Engine::Module::kType, [](std::string name) {
    return std::make_shared<Engine::Module::OscillatorModule>(std::move(name));
});
} // namespace
