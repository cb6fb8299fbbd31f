#include "engine/module/Instrument.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/GraphDescriber.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/ModuleType.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/signal/SignalType.hpp"
#include "engine/util/VectorKernel.hpp"

namespace Engine::Module {

namespace {

constexpr double kSilenceLevel = 1e-5;
// Note-offs held over to the next pass that fit without allocating.
constexpr size_t kHeldNoteOffs = 64;
constexpr int kLongestReleaseSeconds = 10;

double noteFrequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// The largest magnitude in the block (NaN is passed over). Eight running
// maxima keep the loop from waiting on each comparison; the largest of a set
// of magnitudes is the same value whatever order they are taken in.
double peakOf(const Signal::AudioSignal& block)
{
    constexpr size_t kLanes = 8;
    const double* samples = block.view().data();
    const size_t count = block.view().size();
    std::array<double, kLanes> peaks{};
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (size_t lane = 0; lane < kLanes; ++lane) {
            const double magnitude = std::abs(samples[i + lane]);
            peaks[lane] = magnitude > peaks[lane] ? magnitude : peaks[lane];
        }
    }
    for (; i < count; ++i) {
        const double magnitude = std::abs(samples[i]);
        peaks[0] = magnitude > peaks[0] ? magnitude : peaks[0];
    }
    double peak = 0.0;
    for (const double lanePeak : peaks) {
        peak = lanePeak > peak ? lanePeak : peak;
    }
    return peak;
}

template <size_t Lanes>
[[gnu::always_inline]] inline void lanePeaks(const double* blocks, size_t frames,
                                             std::array<double, kMaxVoiceLanes>& peaks)
{
    std::array<double, Lanes> lanes{};
    for (size_t i = 0; i < frames; ++i) {
        const double* frame = blocks + i * Lanes;
        for (size_t v = 0; v < Lanes; ++v) {
            const double magnitude = std::abs(frame[v]);
            lanes[v] = magnitude > lanes[v] ? magnitude : lanes[v];
        }
    }
    std::copy_n(lanes.begin(), Lanes, peaks.begin());
}

// The peak of each lane's block (VoiceLanes layout), the same as peakOf that
// block alone gives.
QV_VECTOR_KERNEL
void lanePeaks(const double* blocks, size_t stride, size_t frames, std::array<double, kMaxVoiceLanes>& peaks)
{
    if (stride == kMaxVoiceLanes) {
        lanePeaks<kMaxVoiceLanes>(blocks, frames, peaks);
    } else if (stride == kMaxVoiceLanes / 2) {
        lanePeaks<kMaxVoiceLanes / 2>(blocks, frames, peaks);
    } else {
        lanePeaks<1>(blocks, frames, peaks);
    }
}

// Whether a releasing voice's sound is over with a block of this peak:
// silent, not fading any more, or released for too long.
bool hasDiedAway(const Voice& voice, double peak, const AudioContext& context)
{
    const bool silent = peak < kSilenceLevel;
    const bool notFading = voice.getLastPeak() && peak >= *voice.getLastPeak();
    const bool tooLong
        = voice.getReleasedFrames() >= static_cast<size_t>(kLongestReleaseSeconds) * std::max(0, context.sampleRate);
    return silent || notFading || tooLong;
}

// The block that the voice graph's first collector sent this pass.
std::shared_ptr<Signal::AudioSignal> collectedBlock(Voice& voice)
{
    const auto& out = voice.getCollectorOutput();
    return out ? std::dynamic_pointer_cast<Signal::AudioSignal>(out->getLastSignal()) : nullptr;
}

constexpr ModuleType kType{"instrument"};

} // namespace

Instrument::Instrument(std::string moduleName) : slot(-1), voicePool(kVoiceCount)
{
    collected.reserve(kVoiceCount);
    heldNoteOffs.reserve(kHeldNoteOffs);
    name = std::move(moduleName);
    inputs.push_back(std::make_shared<Port::InputPort>("Instrument Event Input", Signal::SignalType::Event));
    audioInput = std::make_shared<Port::InputPort>("Instrument Audio Input", Signal::SignalType::Audio);
    inputs.push_back(audioInput);
    outputs.push_back(std::make_shared<Port::OutputPort>("Instrument Audio Output", Signal::SignalType::Audio));
}

int Instrument::getSlot() const
{
    return slot;
}

void Instrument::setSlot(int track)
{
    slot = track;
}

VoicePool& Instrument::getVoicePool()
{
    return voicePool;
}

IModule* Instrument::clone() const
{
    return new Instrument(*this);
}

void Instrument::prepareVoices()
{
    if (!batch.follow(graph)) {
        return;
    }
    const auto& voices = voicePool.getVoices();
    for (const auto& voice : voices) {
        voice->setGraph(batch.copyOf(graph));
    }
    if (!voices.empty()) {
        batch.plan(graph, voices.front()->getGraph());
    }
}

void Instrument::process(AudioContext& context)
{
    voicePool.removeFreeVoices();
    prepareVoices();
    releaseHeldNotes();
    takeNoteEvents();

    const auto& active = voicePool.getActiveVoices();
    const auto frames = context.frameCount();
    if (batch.canRender(active, frames)) {
        renderTogether(context, frames);
    } else {
        renderVoiceByVoice(context);
    }
    outputs[0]->send(outputBlocks.taken());
}

void Instrument::renderVoiceByVoice(AudioContext& context)
{
    // Rendering changes voices' states, never the active list itself.
    for (const auto& voice : voicePool.getActiveVoices()) {
        if (auto block = renderVoice(*voice, context)) {
            collected.push_back(std::move(block));
        }
    }
    if (collected.empty()) {
        const auto frames = context.frameCount();
        double* silence = outputBlocks.take(frames);
        std::fill(silence, silence + frames, 0.0);
    } else {
        double* mixed = outputBlocks.take(collected.front()->getSampleCount());
        voicePool.getMixStrategy()->mixInto(collected, mixed);
    }
    collected.clear();
}

void Instrument::renderTogether(AudioContext& context, size_t frames)
{
    const auto& voices = voicePool.getActiveVoices();
    const size_t lanes = voices.size();
    const size_t stride = laneStride(lanes);
    std::array<double, kMaxVoiceLanes> frequencies{};
    std::array<bool, kMaxVoiceLanes> gates{};
    for (size_t v = 0; v < lanes; ++v) {
        frequencies[v] = noteFrequency(voices[v]->getNote());
        gates[v] = voices[v]->isPlaying();
    }
    batch.render(voices, frequencies.data(), gates.data(), frames, stride, context.sampleRate);

    const double* blocks = batch.collected();
    if (blocks != nullptr) {
        std::array<double, kMaxVoiceLanes> peaks{};
        lanePeaks(blocks, stride, frames, peaks);
        for (size_t v = 0; v < lanes; ++v) {
            followBlock(*voices[v], peaks[v], frames, context);
        }
        voicePool.getMixStrategy()->mixLanes(blocks, lanes, stride, frames, outputBlocks.take(frames));
    } else {
        for (const auto& voice : voices) {
            if (voice->isReleasing()) {
                voice->setState(VoiceState::Free);
            }
        }
        double* silence = outputBlocks.take(frames);
        std::fill(silence, silence + frames, 0.0);
    }

    // Each voice's graph and the instrument's context end the block as
    // rendering voice after voice leaves them.
    for (size_t v = 0; v < lanes; ++v) {
        AudioContext& voiceContext = voices[v]->getGraph().getContext();
        voiceContext = context;
        voiceContext.frequency = frequencies[v];
        voiceContext.gate = gates[v];
    }
    context.frequency = noteFrequency(voices.back()->getNote());
    context.gate = gates[lanes - 1];
}

void Instrument::releaseHeldNotes()
{
    for (const int note : heldNoteOffs) {
        voicePool.noteOff(note);
    }
    heldNoteOffs.clear();
}

void Instrument::takeNoteEvents()
{
    std::array<const Voice*, kVoiceCount> startedThisPass{};
    size_t started = 0;
    while (const auto event = std::dynamic_pointer_cast<Signal::EventSignal>(inputs[0]->receive())) {
        const int note = event->getData()[0];
        const int velocity = event->getData()[1];
        if (event->getEventType() == Signal::EventType::NoteOff) {
            const auto voice = voicePool.findPlayingVoice(note);
            const auto startedEnd = startedThisPass.begin() + static_cast<std::ptrdiff_t>(started);
            const bool startedNow = voice && std::find(startedThisPass.begin(), startedEnd, voice.get()) != startedEnd;
            if (startedNow) {
                heldNoteOffs.push_back(note);
            } else {
                voicePool.noteOff(note);
            }
        } else if (event->getEventType() == Signal::EventType::NoteOn) {
            if (const auto voice = voicePool.allocateVoice(note, static_cast<float>(velocity / 127.0))) {
                restart(*voice);
                startedThisPass[started++] = voice.get();
            }
        }
    }
}

void Instrument::restart(Voice& voice)
{
    if (!batch.restart(voice.getGraph())) {
        const std::unique_ptr<AudioGraph> copy(graph.clone());
        voice.setGraph(*copy);
    }
}

std::shared_ptr<Signal::AudioSignal> Instrument::renderVoice(Voice& voice, AudioContext& context)
{
    context.frequency = noteFrequency(voice.getNote());
    context.gate = voice.isPlaying();
    AudioGraph& voiceGraph = voice.getGraph();
    voiceGraph.getContext() = context;
    voiceGraph.process();

    auto block = collectedBlock(voice);
    if (!block) {
        if (voice.isReleasing()) {
            voice.setState(VoiceState::Free);
        }
        return nullptr;
    }
    followBlock(voice, peakOf(*block), block->getSampleCount(), context);
    return block;
}

void Instrument::followBlock(Voice& voice, double peak, size_t frames, const AudioContext& context)
{
    if (voice.isReleasing()) {
        voice.addReleasedFrames(frames);
        if (hasDiedAway(voice, peak, context)) {
            voice.setState(VoiceState::Free);
        }
    }
    voice.setLastPeak(peak);
}

void Instrument::subscribe()
{
    subscribeWhileAlive("get_module_info", &Instrument::onGetModuleInfo);
}

void Instrument::onGetModuleInfo(const nlohmann::json& data)
{
    if (!isAddressedTo(data, getName())) {
        return;
    }
    // The graph goes as one JSON text, not as an object.
    dispatcher->send(moduleInfoReply(getName(), describeGraph(graph).dump(0)));
}

void Instrument::accept(IVisitor& visitor)
{
    visitor.visit(*this, kType);
}

} // namespace Engine::Module

namespace {
const ModuleRegistrar registrar(Engine::Module::kType, [](std::string name) {
    return std::make_shared<Engine::Module::Instrument>(std::move(name));
});
} // namespace
