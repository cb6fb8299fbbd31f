/*
 * Registers the "sampler" module type. Each call turns the note events on its one event input into
 * one mixed audio block on its one audio output. process() drains the queued events into noteOn
 * and noteOff, which start or stop slots in a fixed list of voices. render() then advances every
 * active voice by one block, and process() sends the result. The "samples" parameter maps note
 * numbers to decoded files and is exported as a list of note and file path pairs.
 */
#include <nlohmann/json.hpp>

#include "engine/module/SamplerModule.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/Logger.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/ExportedParameter.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/ModuleType.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Module {

namespace {

// Writes no "samples" key when the module exports no such parameter. Because the map is ordered,
// the list comes out in ascending note order.
nlohmann::json exportParameters(const IModule& module)
{
    nlohmann::json parameters = nlohmann::json::object();
    if (const auto samples = exportedParam<std::map<int, Util::WavData>>(module, "samples")) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [note, wav] : *samples) {
            list.push_back({{"note", note}, {"filePath", wav.filePath}});
        }
        parameters["samples"] = std::move(list);
    }
    return parameters;
}

constexpr ModuleType kType{"sampler", exportParameters};

} // namespace

SamplerModule::SamplerModule(std::string moduleName)
    : samples(std::make_shared<Param<std::map<int, Util::WavData>>>("samples", std::map<int, Util::WavData>{}))
{
    params = {samples};
    name = std::move(moduleName);
    inputs.push_back(std::make_shared<Port::InputPort>("Sampler Event Input", Signal::SignalType::Event));
    outputs.push_back(std::make_shared<Port::OutputPort>("Sampler Audio Output", Signal::SignalType::Audio));
    // The voice list is sized once here. noteOn only reuses inactive slots and never adds new
    // ones.
    voices.resize(maxVoices);
}

void SamplerModule::process(AudioContext& context)
{
    // Events are taken up to the first signal of another kind, which is
    // dropped; whatever is queued behind it waits for the next block.
    while (const auto event = std::dynamic_pointer_cast<Signal::EventSignal>(inputs.front()->receive())) {
        const uint8_t* noteAndVelocity = event->getData();
        if (event->getEventType() == Signal::EventType::NoteOn) {
            // The velocity byte becomes a gain by dividing by 127, so 127 plays at full level and
            // 64 at about 0.504.
            noteOn(noteAndVelocity[0], noteAndVelocity[1] / 127.0);
        } else if (event->getEventType() == Signal::EventType::NoteOff) {
            noteOff(noteAndVelocity[0]);
        }
    }
    outputs.front()->send(render(context));
}

void SamplerModule::noteOn(int note, double velocity)
{
    const auto entry = samples->value.find(note);
    if (entry == samples->value.end()) {
        LOG_ERROR("[SamplerModule] No sample loaded for note %d", note);
        return;
    }
    const auto voice = std::find_if(voices.begin(), voices.end(), [](const SamplerVoice& v) {
        return !v.active;
    });
    if (voice == voices.end()) {
        LOG_ERROR("[SamplerModule] No free voices available");
        return;
    }
    voice->samples = entry->second.samples;
    voice->position = 0;
    voice->note = note;
    voice->velocity = velocity;
    voice->active = true;
    voice->sampleRate = static_cast<int>(entry->second.sampleRate);
}

void SamplerModule::noteOff(int note)
{
    for (SamplerVoice& voice : voices) {
        if (voice.active && voice.note == note) {
            voice.active = false;
        }
    }
}

std::shared_ptr<Signal::AudioSignal> SamplerModule::render(AudioContext& context)
{
    const auto frames = context.frameCount();
    std::vector<double> block(frames, 0.0);
    for (SamplerVoice& voice : voices) {
        // A voice that runs out of sample partway through a block goes inactive there. It adds
        // nothing to the rest of the block and frees its slot for the next note-on.
        for (size_t i = 0; voice.active && i < frames; ++i) {
            if (voice.position >= voice.samples.size()) {
                voice.active = false;
                break;
            }
            block[i] += voice.samples[voice.position] * voice.velocity;
            ++voice.position;
        }
    }
    double peak = 0.0;
    for (const double sample : block) {
        peak = std::max(peak, std::fabs(sample));
    }
    // Normalisation is decided per block. For example, two full-velocity voices that sum to 1.6
    // get a scale of 0.625, so the loudest sample lands on 1. Blocks whose peak is 1 or less are
    // left as they are.
    if (peak > 1.0) {
        const double scale = 1.0 / peak;
        for (double& sample : block) {
            sample *= scale;
        }
    }
    return std::make_shared<Signal::AudioSignal>(std::move(block), frames);
}

void SamplerModule::accept(IVisitor& visitor)
{
    visitor.visit(*this, kType);
}

namespace {
// A namespace-scope object, so the registration runs during static initialisation, before any
// module is created.
const ModuleRegistrar registrar(kType, createModule<SamplerModule>);
} // namespace

} // namespace Engine::Module
