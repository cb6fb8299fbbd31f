#include "engine/module/OscillatorModule.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/Console.hpp"
#include "common/Events.hpp"
#include "common/MessageReaders.hpp"
#include "common/ParameterRanges.hpp"
#include "engine/IVisitor.hpp"
#include "engine/core/voice/LaneKernels.hpp"
#include "engine/core/voice/OneLaneProcess.hpp"
#include "engine/core/voice/VoiceLanes.hpp"
#include "engine/module/ExportedParameter.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/PortReaders.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"
#include "engine/util/LaneMath.hpp"
#include "engine/util/VectorKernel.hpp"

namespace Engine::Module {

using namespace Core;

namespace {

// Each unit of control value away from 1 moves the pitch by two octaves.
constexpr double kSemitonesPerControlUnit = 24.0;
// Any value that names no waveform: the oscillator is silent.
constexpr auto kNoWaveform = static_cast<WaveformType>(-1);

using Util::select;

// The noise streams of a value's lanes: one lane's generator, or the states
// of several generators stepped side by side and put back at the end.
template <typename Lane> struct NoiseStreams {
    NoiseGenerator* generator;

    [[gnu::always_inline]] void load(NoiseGenerator* const* generators) { generator = generators[0]; }
    [[gnu::always_inline]] void save(NoiseGenerator* const*) const {}
    [[gnu::always_inline]] double draw() { return generator->next(); }
};

template <std::size_t N> struct NoiseStreams<Util::Lanes<N>> {
    typename NoiseGenerator::SideBySide<N>::States states;

    [[gnu::always_inline]] void load(NoiseGenerator* const* generators)
    {
        std::uint32_t lanes[N];
        for (std::size_t lane = 0; lane < N; ++lane) {
            lanes[lane] = generators[lane]->getState();
        }
        std::memcpy(&states, lanes, sizeof states);
    }
    [[gnu::always_inline]] void save(NoiseGenerator* const* generators) const
    {
        std::uint32_t lanes[N];
        std::memcpy(lanes, &states, sizeof states);
        for (std::size_t lane = 0; lane < N; ++lane) {
            generators[lane]->setState(lanes[lane]);
        }
    }
    [[gnu::always_inline]] Util::Lanes<N> draw()
    {
        return Util::Lanes<N>(NoiseGenerator::drawSideBySide<typename Util::Lanes<N>::Values>(states));
    }
};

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
    Lane value = kStepCoefficients.back();
    for (std::size_t k = kStepCoefficients.size() - 1; k-- > 0;) {
        value = value * x2 + kStepCoefficients[k];
    }
    return value;
}

// Its integral, each term's coefficient divided by its new power.
template <typename Lane> [[gnu::always_inline]] constexpr Lane rampPolynomial(const Lane& x2)
{
    constexpr std::size_t last = kStepCoefficients.size() - 1;
    Lane value = kStepCoefficients[last] / static_cast<double>(2 * last + 2);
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
    return x * stepPolynomial<Lane>(x * x) - select(x >= 0.0, Lane(kStepAtEdge), Lane(-kStepAtEdge));
}

// The same for a corner whose slope changes by 1 per sample.
template <typename Lane> [[gnu::always_inline]] inline Lane rampResidual(const Lane& x)
{
    const Lane x2 = x * x;
    return kEdgeSamples * ((1.0 - Util::magnitude(x)) * 0.5 + (x2 * rampPolynomial<Lane>(x2) - kRampAtEdge));
}

// Each lane's step and how it reaches its edges: `reach` turns a phase
// distance into units of kEdgeSamples, and `away` puts every edge out of
// reach of a lane that is not corrected. Farther than `window` from an edge
// (in phase, with room for rounding) every residual is exactly 0; with every
// window under a quarter of a period, a lane is within reach of the edges at
// phase 0 or of those at one half, never of both.
template <typename Lane> struct Stepping {
    Lane step;
    Lane framesPerPhase; // 1 / step
    Lane reach;
    Lane away;
    Lane window;
    bool oneKindInReach;
};

template <typename Lane> [[gnu::always_inline]] inline Stepping<Lane> steppingFor(const Lane& step)
{
    const auto corrected = (step > kSlowestCorrected) & (step < 0.5);
    const Lane reach = select(corrected, 1.0 / (step * kEdgeSamples), Lane(0.0));
    const Lane window = select(corrected, step * (kEdgeSamples * (1.0 + 1e-6)), Lane(-1.0));
    return {step, 1.0 / step, reach, select(corrected, Lane(0.0), Lane(2.0)), window, !Util::anyLane(window >= 0.25)};
}

// The last edge, `since` before the frame, and the next, 1 - since after it.
template <typename Lane> struct EdgePair {
    Lane last;
    Lane next;
};

template <typename Lane>
[[gnu::always_inline]] inline EdgePair<Lane> edgesAround(const Lane& since, const Stepping<Lane>& edges)
{
    const Lane last = since * edges.reach + edges.away;
    const Lane next = (since - 1.0) * edges.reach - edges.away;
    return {select(last > 1.0, Lane(1.0), last), select(next < -1.0, Lane(-1.0), next)};
}

// The residual of a jump (sawtooth, square) or a corner (triangle) x from it.
template <WaveformType Type, typename Lane> [[gnu::always_inline]] inline Lane residualAt(const Lane& x)
{
    if constexpr (Type == WaveformType::Triangle) {
        return rampResidual(x);
    } else {
        return stepResidual(x);
    }
}

// The residuals of the last and the next edge of one kind, `since` after the
// last. Within a quarter of a period of reach only the nearer one can be
// other than exactly 0, and the other is left out.
template <WaveformType Type, typename Lane>
[[gnu::always_inline]] inline Lane residualsAround(const Lane& since, const Stepping<Lane>& edges)
{
    const EdgePair<Lane> pair = edgesAround(since, edges);
    if (edges.oneKindInReach) {
        return residualAt<Type>(select(since < 0.5, pair.last, pair.next));
    }
    return residualAt<Type>(pair.last) + residualAt<Type>(pair.next);
}

// Those of the edges at phase 0 less those of the edges at one half. Where a
// lane reaches only one kind, the other kind's residuals are exactly 0 and
// are left out.
template <WaveformType Type, typename Lane>
[[gnu::always_inline]] inline Lane edgesAtZeroLessHalf(const Lane& p, const Stepping<Lane>& edges)
{
    const Lane sinceHalf = select(p < 0.5, p + 0.5, p - 0.5);
    if (!edges.oneKindInReach) {
        return residualsAround<Type>(p, edges) - residualsAround<Type>(sinceHalf, edges);
    }
    const auto nearZero = Util::magnitude(p - 0.5) > 0.25;
    const Lane nearest = residualsAround<Type>(select(nearZero, p, sinceHalf), edges);
    return select(nearZero, nearest, -nearest);
}

// The waveforms drawn with band-limited edges.
template <WaveformType Type>
constexpr bool kHasEdges
    = Type == WaveformType::Sawtooth || Type == WaveformType::Square || Type == WaveformType::Triangle;

// Whether any lane is within reach of an edge: at phase 0 (1), or also at
// one half. Most frames of a note have none, and their residuals are all 0.
template <WaveformType Type, typename Lane>
[[gnu::always_inline]] inline bool nearAnEdge(const Lane& p, const Stepping<Lane>& edges)
{
    if constexpr (!kHasEdges<Type>) {
        return false;
    }
    auto near = (p <= edges.window) | (1.0 - p <= edges.window);
    if constexpr (Type != WaveformType::Sawtooth) {
        near = near | (Util::magnitude(p - 0.5) <= edges.window);
    }
    return Util::anyLane(near);
}

// The waveform at phase p, band-limited; `near` is false where no lane is
// within reach of an edge.
template <WaveformType Type, typename Lane>
[[gnu::always_inline]] inline Lane valueAt(const Lane& p, const Stepping<Lane>& edges, NoiseStreams<Lane>& noise,
                                           bool near)
{
    if constexpr (Type == WaveformType::Sine) {
        return Util::sineOfTurns(p);
    } else if constexpr (Type == WaveformType::Noise) {
        return noise.draw();
    } else if constexpr (Type == WaveformType::Sawtooth) {
        const Lane drawn = 2.0 * p - 1.0;
        if (!near) {
            return drawn;
        }
        return drawn - 2.0 * residualsAround<Type>(p, edges);
    } else if constexpr (Type == WaveformType::Square || Type == WaveformType::Triangle) {
        const Lane drawn = Type == WaveformType::Square ? select(p < 0.5, Lane(1.0), Lane(-1.0))
                                                        : Util::magnitude(p - 0.5) * 4.0 - 1.0;
        if (!near) {
            return drawn;
        }
        const Lane zeroLessHalf = edgesAtZeroLessHalf<Type>(p, edges);
        if constexpr (Type == WaveformType::Square) {
            return drawn + 2.0 * zeroLessHalf;
        } else {
            // The slope turns by 8 * step per frame at each corner: down
            // at phase 0, up at one half.
            return drawn + edges.step * 8.0 * -zeroLessHalf;
        }
    } else {
        return Lane(0.0);
    }
}

// How many frames from the next on surely bring no lane within reach of an
// edge nor to the end of its period, when each lane steps by a fixed amount:
// the nearest such place less two frames, room enough for the rounding of the
// steps and of the distance in frames; none for a lane that stands still or
// steps backwards.
template <WaveformType Type, typename Lane>
[[gnu::always_inline]] inline size_t quietFrames(const Lane& p, const Stepping<Lane>& edges)
{
    constexpr double kFar = 1e9;
    const Lane window = kHasEdges<Type> ? Util::select(edges.window > 0.0, edges.window, Lane(0.0)) : Lane(0.0);
    Lane place = 1.0 - window;
    if constexpr (Type == WaveformType::Square || Type == WaveformType::Triangle) {
        place = Util::select(p < 0.5 - window, 0.5 - window, place);
    }
    const Lane ahead = (place - p) * edges.framesPerPhase;
    const Lane frames
        = Util::select(ahead >= kFar, Lane(kFar), Util::select((ahead >= 0.0) & (edges.step > 0.0), ahead, Lane(0.0)));
    const double fewest = Util::smallestLane(frames);
    return fewest >= 2.0 ? static_cast<size_t>(fewest) - 2 : 0;
}

// Wraps into [0, 1): one subtraction within a period, p - floor(p) past it.
template <typename Lane> [[gnu::always_inline]] inline Lane wrapPhase(const Lane& sum)
{
    const Lane p = select(sum >= 1.0, sum - 1.0, sum);
    const auto outside = (p >= 1.0) | (p < 0.0);
    if (Util::anyLane(outside)) [[unlikely]] {
        return select(outside, p - Util::integerBelow(p), p);
    }
    return p;
}

// The voices of one block, each in its lane: the sample of voice v at frame
// i is at output[i * stride + v] (none written when output is null), and its
// control value, when there is a control curve, at the same place in
// `control` (a curve shorter than the block holds its last value).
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

// The phase step of each lane whose control value is `value`.
template <typename Lane>
[[gnu::always_inline]] inline Lane bentStep(const Lane& base, const Lane& value, double sampleRate)
{
    return base * Util::powerOfTwo((value - 1.0) * kSemitonesPerControlUnit / 12.0) / sampleRate;
}

// One group of lanes, from lane `first`: its steps, phases and noise.
template <typename Lane> struct LaneGroup {
    Lane base;
    Lane p;
    Lane lastValue;
    Stepping<Lane> edges;
    NoiseStreams<Lane> noise;
    size_t first;
    size_t quiet; // the frames ahead that quietFrames vouches for

    [[gnu::always_inline]] void load(LaneRun& run, size_t from)
    {
        first = from;
        base = loadLanes<Lane>(&run.bases[first]);
        p = loadLanes<Lane>(&run.phases[first]);
        lastValue = run.control == nullptr ? Lane(1.0) : loadLanes<Lane>(run.control + first);
        edges = steppingFor(run.control == nullptr ? base / run.sampleRate : bentStep(base, lastValue, run.sampleRate));
        noise.load(&run.noises[first]);
        quiet = 0;
    }

    [[gnu::always_inline]] void save(LaneRun& run) const
    {
        storeLanes(&run.phases[first], p);
        noise.save(&run.noises[first]);
    }

    // Frame i. With a control curve each frame has its own step, worked out
    // again when a value changes; without, the frames that quietFrames
    // vouches for skip the look for edges and the wrap.
    template <WaveformType Type> [[gnu::always_inline]] void step(const LaneRun& run, size_t i)
    {
        bool near = false;
        if (quiet > 0) {
            --quiet;
        } else if (run.control != nullptr) {
            const Lane value = loadLanes<Lane>(run.control + std::min(i, run.controlCount - 1) * run.stride + first);
            if (Util::anyLane(value != lastValue)) {
                edges = steppingFor(bentStep(base, value, run.sampleRate));
                lastValue = value;
            }
            near = nearAnEdge<Type>(p, edges);
        } else {
            near = nearAnEdge<Type>(p, edges);
            quiet = near ? 0 : quietFrames<Type>(p, edges);
        }
        if (run.output != nullptr) {
            storeLanes(run.output + i * run.stride + first, valueAt<Type>(p, edges, noise, near));
        } else if constexpr (Type == WaveformType::Noise) {
            noise.draw();
        }
        p = quiet > 0 ? p + edges.step : wrapPhase(p + edges.step);
    }
};

// The groups of lanes side by side through the block, each frame's groups
// one after another so that their work overlaps.
template <WaveformType Type> [[gnu::always_inline]] inline void runWaveform(LaneRun& run)
{
    Util::onVectorUnit([&]<typename Lane>() __attribute__((always_inline)) {
        const LaneGroups<Lane> groups(run.stride);
        LaneGroup<Lane> group[kMostLaneGroups<Lane>]{};
        groups.each([&](size_t g) __attribute__((always_inline)) { group[g].load(run, g * kLanesIn<Lane>); });
        // A copy that the stores of the samples cannot reach, so that its
        // fields stay in registers.
        const LaneRun fixed = run;
        for (size_t i = 0; i < fixed.frames; ++i) {
            groups.each([&](size_t g) __attribute__((always_inline)) { group[g].template step<Type>(fixed, i); });
        }
        groups.each([&](size_t g) __attribute__((always_inline)) { group[g].save(run); });
    });
}

// `run.template operator()<Type>()` for the waveform `type` names; a value
// that names none is silent.
template <typename Run> [[gnu::always_inline]] inline auto forWaveform(WaveformType type, Run&& run)
{
    switch (type) {
    case WaveformType::Sine:
        return run.template operator()<WaveformType::Sine>();
    case WaveformType::Square:
        return run.template operator()<WaveformType::Square>();
    case WaveformType::Triangle:
        return run.template operator()<WaveformType::Triangle>();
    case WaveformType::Sawtooth:
        return run.template operator()<WaveformType::Sawtooth>();
    case WaveformType::Noise:
        return run.template operator()<WaveformType::Noise>();
    }
    return run.template operator()<kNoWaveform>();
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
    const Stepping<double> unlimited = steppingFor(0.0);
    return forWaveform(type, [&]<WaveformType Type>() {
        return valueAt<Type>(p, unlimited, stream, false);
    });
}

void OscillatorModule::process(AudioContext& context)
{
    processOneLane(*this, context, outputBlocks);
}

bool OscillatorModule::runVoices(std::span<OscillatorModule* const> voices, const LaneBlocks& blocks, bool drawn)
{
    const size_t count = voices.size();
    double* const frequencies = blocks.frequencies;
    if (count == 0 || count > blocks.stride) {
        return drawn;
    }
    OscillatorModule& shared = *voices.front();
    if (!(shared.ratioPitch == shared.pitch->value)) {
        shared.ratioPitch = shared.pitch->value;
        shared.pitchRatio = std::pow(2.0, shared.ratioPitch / 12.0);
    }
    const double ratio = shared.pitchRatio;
    // The filler lanes stand still at phase 0 and draw from a generator of their own.
    NoiseGenerator filler;
    LaneRun run;
    run.noises.fill(&filler);
    run.sampleRate = blocks.sampleRate;
    run.control = blocks.controlCount == 0 ? nullptr : blocks.inputs[0];
    run.controlCount = blocks.controlCount;
    run.output = drawn ? blocks.output : nullptr;
    run.frames = blocks.frames;
    run.stride = blocks.stride;
    // Unheard, the block is only stepped where every phase and step is
    // within a period and no control curve bends them: the samples are then
    // surely finite.
    bool withinPeriods = run.control == nullptr;
    for (size_t v = 0; v < count; ++v) {
        run.phases[v] = voices[v]->phase;
        run.bases[v] = frequencies[v] * ratio;
        run.noises[v] = &voices[v]->noise;
        const double step = run.bases[v] / run.sampleRate;
        withinPeriods = withinPeriods && run.phases[v] >= 0.0 && run.phases[v] < 1.0 && step >= 0.0 && step < 1.0;
    }
    if (!drawn && !withinPeriods) {
        return false;
    }
    for (size_t v = 0; v < count; ++v) {
        frequencies[v] = run.bases[v];
    }
    forWaveform(shared.waveform->value, [&]<WaveformType Type>() {
        runWaveform<Type>(run);
    });
    for (size_t v = 0; v < count; ++v) {
        voices[v]->phase = run.phases[v];
    }
    return true;
}

const double* OscillatorModule::processVoices(std::span<OscillatorModule* const> voices, const LaneBlocks& blocks)
{
    runVoices(voices, blocks, true);
    return blocks.output;
}

bool OscillatorModule::skipVoices(std::span<OscillatorModule* const> voices, const LaneBlocks& blocks)
{
    return runVoices(voices, blocks, false);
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
        pitch->value = Common::boundedParameter("pitch", Common::readDouble(value));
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
