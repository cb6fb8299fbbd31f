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

constexpr ModuleType kType{"instrument"};

} // namespace

Instrument::Instrument(std::string moduleName) : slot(-1), voicePool(kVoiceCount)
{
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

    const auto frames = context.frameCount();
    if (voicePool.getActiveVoices().empty() || frames == 0) {
        takeSilentBlock(frames);
    } else {
        render(context, frames);
    }
    outputs[0]->send(outputBlocks.taken());
}

void Instrument::takeSilentBlock(size_t frames)
{
    double* silence = outputBlocks.take(frames);
    std::fill(silence, silence + frames, 0.0);
}

void Instrument::render(AudioContext& context, size_t frames)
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
    batch.render(voices, frequencies.data(), gates.data(), stride, context);

    const VoiceBatch::Collected& collected = batch.collected();
    std::array<bool, kMaxVoiceLanes> yielded{};
    if (collected.lanes > 0) {
        double* mixed = outputBlocks.take(collected.frames);
        std::array<double, kMaxVoiceLanes> peaks{};
        voicePool.getMixStrategy()->mixLanes(collected.blocks, collected.lanes, stride, collected.frames, mixed,
                                             peaks.data());
        for (size_t lane = 0; lane < collected.lanes; ++lane) {
            const size_t v = collected.voice[lane];
            yielded[v] = true;
            const double peak = collected.peaks == nullptr ? peaks[lane] : collected.peaks[lane];
            followBlock(*voices[v], peak, collected.blockFrames[lane], context);
        }
    } else {
        takeSilentBlock(frames);
    }
    for (size_t v = 0; v < lanes; ++v) {
        if (!yielded[v] && voices[v]->isReleasing()) {
            voices[v]->setState(VoiceState::Free);
        }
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
