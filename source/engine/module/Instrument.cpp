#include "engine/module/Instrument.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "engine/IVisitor.hpp"
#include "engine/export/JSONExporter.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Module {

namespace {

constexpr double kSilenceLevel = 1e-5;
constexpr int kLongestReleaseSeconds = 10;

double noteFrequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

double peakOf(const Signal::AudioSignal& block)
{
    double peak = 0.0;
    for (const double sample : block.getSamples()) {
        const double magnitude = std::abs(sample);
        peak = magnitude > peak ? magnitude : peak;
    }
    return peak;
}

// Whether a releasing voice's sound is over with this block: silent, not
// fading any more, or released for too long.
bool hasDiedAway(const Core::Voice& voice, const Signal::AudioSignal& block, const AudioContext& context)
{
    const double peak = peakOf(block);
    const bool silent = peak < kSilenceLevel;
    const bool notFading = voice.getLastBlock() && peak >= peakOf(*voice.getLastBlock());
    const bool tooLong
        = voice.getReleasedFrames() >= static_cast<size_t>(kLongestReleaseSeconds) * std::max(0, context.sampleRate);
    return silent || notFading || tooLong;
}

std::shared_ptr<Signal::AudioSignal> silentBlock(const AudioContext& context)
{
    const auto frames = static_cast<size_t>(std::max(0, context.bufferSize));
    return std::make_shared<Signal::AudioSignal>(std::vector<double>(frames, 0.0), frames);
}

// The block that the voice graph's first collector sent this pass.
std::shared_ptr<Signal::AudioSignal> collectedBlock(Core::Voice& voice)
{
    const auto& out = voice.getCollectorOutput();
    return out ? std::dynamic_pointer_cast<Signal::AudioSignal>(out->getLastSignal()) : nullptr;
}

} // namespace

Instrument::Instrument(std::string moduleName) : slot(-1), voicePool(kVoiceCount)
{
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

Core::VoicePool& Instrument::getVoicePool()
{
    return voicePool;
}

IModule* Instrument::clone() const
{
    return new Instrument(*this);
}

void Instrument::process(AudioContext& context)
{
    voicePool.removeFreeVoices();
    releaseHeldNotes();
    takeNoteEvents();

    std::vector<std::shared_ptr<Signal::AudioSignal>> blocks;
    blocks.reserve(voicePool.getMaxVoices());
    const std::vector<std::shared_ptr<Core::Voice>> voices = voicePool.getActiveVoices();
    for (const auto& voice : voices) {
        if (auto block = renderVoice(*voice, context)) {
            blocks.push_back(std::move(block));
        }
    }
    outputs[0]->send(blocks.empty() ? silentBlock(context) : voicePool.getMixStrategy()->mix(blocks));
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
    std::vector<const Core::Voice*> startedThisPass;
    while (const auto event = std::dynamic_pointer_cast<Signal::EventSignal>(inputs[0]->receive())) {
        const int note = event->getData()[0];
        const int velocity = event->getData()[1];
        if (event->getEventType() == Signal::EventType::NoteOff) {
            const auto voice = voicePool.findPlayingVoice(note);
            const bool startedNow
                = voice && std::find(startedThisPass.begin(), startedThisPass.end(), voice.get()) != startedThisPass.end();
            if (startedNow) {
                heldNoteOffs.push_back(note);
            } else {
                voicePool.noteOff(note);
            }
        } else if (event->getEventType() == Signal::EventType::NoteOn && voicePool.hasFreeVoice()) {
            const std::unique_ptr<AudioGraph> copy(graph.clone());
            if (const auto voice = voicePool.allocateVoice(note, static_cast<float>(velocity / 127.0), *copy)) {
                startedThisPass.push_back(voice.get());
            }
        }
    }
}

std::shared_ptr<Signal::AudioSignal> Instrument::renderVoice(Core::Voice& voice, AudioContext& context)
{
    context.frequency = noteFrequency(voice.getNote());
    context.gate = voice.isPlaying();
    AudioGraph& voiceGraph = voice.getGraph();
    voiceGraph.getContext() = context;
    voiceGraph.process();

    auto block = collectedBlock(voice);
    if (!block) {
        if (voice.isReleasing()) {
            voice.setState(Core::VoiceState::Free);
        }
        return nullptr;
    }
    if (voice.isReleasing()) {
        voice.addReleasedFrames(block->getSampleCount());
        if (hasDiedAway(voice, *block, context)) {
            voice.setState(Core::VoiceState::Free);
        }
    }
    voice.setLastBlock(block);
    return block;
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
    JSONExporter exporter;
    exporter.exportGraph(graph, 0);
    // The graph goes as one JSON text, not as an object.
    dispatcher->send(moduleInfoReply(getName(), exporter.getJson().dump(0)));
}

void Instrument::accept(IVisitor& visitor)
{
    visitor.visit(*this);
}

} // namespace Engine::Module

namespace {
const ModuleRegistrar registrar("instrument", [](std::string name) {
    return std::make_shared<Engine::Module::Instrument>(std::move(name));
});
} // namespace
