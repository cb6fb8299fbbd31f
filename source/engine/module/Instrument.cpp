/*
 * Runs the instrument's pass. Each process call drops freed voices, gives the voices fresh graph
 * copies when the inner graph changed, and gathers the block's note events in frame order. It then
 * alternates between rendering a piece up to the next event frame and applying every event on that
 * frame. Each piece is mixed from the batch's collected lanes; delete fade-outs, make-way fades
 * and resume fade-ins are multiplied in on a scratch copy, and each voice's state then advances
 * from its lane's peak. A note-on that finds no voice fades one out and waits the length of that
 * fade, into a later block if need be.
 */
#include "engine/module/Instrument.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "engine/IVisitor.hpp"
#include "engine/module/ADSRModule.hpp"
#include "engine/module/GraphDescriber.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/ModuleType.hpp"
#include "engine/signal/EventSignal.hpp"
#include "engine/signal/EventType.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Module {

using Core::kMaxVoiceLanes;
using Core::laneStride;
using Core::VoiceState;

namespace {

// -100 dBFS.
constexpr double kSilenceLevel = 1e-5;
// Events in a pass, and note-offs held over to the next pass, that fit
// without allocating.
constexpr size_t kPassEvents = 64;
// A releasing voice that still has not finished after this long is faded out (followBlock).
constexpr int kLongestReleaseSeconds = 10;
constexpr double kFadeSeconds = 0.005;

// 5 ms in frames, at least 1, with a negative rate taken as 0: 48000 Hz gives floor(240.0) = 240,
// and 100 Hz gives floor(0.5) = 0, which becomes 1.
size_t fadeFrames(int sampleRate)
{
    return static_cast<size_t>(std::max(1.0, std::floor(std::max(0, sampleRate) * kFadeSeconds)));
}

// Erases the first of the events from index `from` on that `matches`; false
// when none does.
template <typename Events, typename Matches> bool eraseFirst(Events& events, size_t from, Matches matches)
{
    // Starting at `from` lets dropWaiting skip the events that were already applied in this pass.
    const auto found = std::find_if(events.begin() + static_cast<std::ptrdiff_t>(from), events.end(), matches);
    if (found == events.end()) {
        return false;
    }
    events.erase(found);
    return true;
}

constexpr ModuleType kType{"instrument"};

} // namespace

Instrument::Instrument(std::string moduleName) : slot(-1), voicePool(kVoiceCount)
{
    // Reserved up front so that the pushes of a usual pass find room.
    heldNoteOffs.reserve(kPassEvents);
    resumeFades.reserve(kVoiceCount);
    noteEvents.reserve(kPassEvents);
    laterEvents.reserve(kVoiceCount);
    name = std::move(moduleName);
    inputs.push_back(std::make_shared<Port::InputPort>("Instrument Event Input", Signal::SignalType::Event));
    // Declared for the graph and its export; nothing is read from it.
    inputs.push_back(std::make_shared<Port::InputPort>("Instrument Audio Input", Signal::SignalType::Audio));
    outputs.push_back(std::make_shared<Port::OutputPort>("Instrument Audio Output", Signal::SignalType::Audio));
}

void Instrument::prepareVoices()
{
    // Nothing to do unless the batch reports that the inner graph changed since it last followed
    // it.
    if (!batch.follow(graph)) {
        return;
    }
    const auto& voices = voicePool.getVoices();
    for (const auto& voice : voices) {
        voice->setGraph(batch.copyOf(graph));
    }
    if (!voices.empty()) {
        // The batch plans from the inner graph and one voice's copy; with no voices there is
        // nothing to plan against.
        batch.plan(graph, voices.front()->getGraph());
    }
    // Rebuilt on each change, because the ADSR positions move whenever modules are added or
    // removed.
    envelopes.clear();
    const auto& modules = graph.getModules();
    for (size_t k = 0; k < modules.size(); ++k) {
        if (dynamic_cast<const ADSRModule*>(modules[k].get()) != nullptr) {
            envelopes.push_back(k);
        }
    }
}

void Instrument::process(AudioContext& context)
{
    // Freed voices leave first, so the new copies and this pass's lanes cover only voices still in
    // use.
    voicePool.removeFreeVoices();
    prepareVoices();
    const size_t frames = context.frameCount();
    // Sized for the longest block seen, so that a fade never allocates.
    if (fadeLanes.size() < frames * kMaxVoiceLanes) {
        fadeLanes.resize(frames * kMaxVoiceLanes);
    }
    // New events are read before the held note-offs are applied, and both happen before any
    // rendering. After fadeOut, every incoming and postponed event is discarded, so no note starts
    // again.
    takeNoteEvents(frames);
    releaseHeldNotes();
    if (fadingOut) {
        noteEvents.clear();
        laterEvents.clear();
    }

    double* out = outputBlocks.take(frames);
    size_t start = 0;
    size_t next = 0;
    // Example for a 256-frame block with events at frames 0, 100 and 100: the empty piece before 0
    // is skipped, the event at 0 is applied, frames 0 to 100 render, both events at 100 are
    // applied, and frames 100 to 256 render.
    while (next < noteEvents.size()) {
        const size_t frame = noteEvents[next].frame;
        renderPiece(context, start, frame - start, out);
        start = frame;
        // The active list seen by the frame's events and by the next piece no longer holds voices
        // that the piece just rendered set free.
        voicePool.removeFreeVoices();
        next = startEventsAt(next, context);
    }
    renderPiece(context, start, frames - start, out);
    // Only this block's events are cleared; postponed note-ons in laterEvents stay for later
    // blocks.
    noteEvents.clear();
    outputs[0]->send(outputBlocks.taken());
}

void Instrument::fadeOut(int sampleRate)
{
    fadingOut = true;
    for (const auto& voice : voicePool.getActiveVoices()) {
        // A voice that is already fading keeps its own fade, so its gain never jumps back up.
        if (!voice->isFree() && !voice->isFading()) {
            voice->startFade(fadeFrames(sampleRate));
        }
    }
}

void Instrument::resumeVoices(int sampleRate)
{
    // Replaces any earlier fade-ins: every voice still in use starts its ramp again from 0 frames
    // done.
    resumeFades.clear();
    resumeFadeFrames = fadeFrames(sampleRate);
    for (const auto& voice : voicePool.getActiveVoices()) {
        if (!voice->isFree()) {
            resumeFades.push_back({voice.get(), 0});
        }
    }
}

const Instrument::ResumeFade* Instrument::resumeFadeOf(const Voice& voice) const
{
    const auto fade = std::find_if(resumeFades.begin(), resumeFades.end(), [&voice](const ResumeFade& candidate) {
        return candidate.voice == &voice;
    });
    return fade == resumeFades.end() ? nullptr : &*fade;
}

// A linear ramp from silence, as the pause's fade-out is one to silence.
double Instrument::resumeGain(const ResumeFade* fade, size_t frame) const
{
    if (fade == nullptr) {
        return 1.0;
    }
    // With resumeFadeFrames 240, the first frame gets 1/241 and done = 240 gets 240/241; from done
    // = 241 the gain is 1, so the ramp never multiplies by 0.
    const size_t done = fade->framesDone + frame + 1;
    return done > resumeFadeFrames ? 1.0 : static_cast<double>(done) / static_cast<double>(resumeFadeFrames + 1);
}

void Instrument::advanceResumeFades(size_t frames)
{
    for (auto& fade : resumeFades) {
        fade.framesDone += frames;
    }
    // A ramp is dropped once its whole length has passed, so resumeGain then gives 1.
    std::erase_if(resumeFades, [this](const ResumeFade& fade) {
        return fade.framesDone >= resumeFadeFrames;
    });
}

void Instrument::forgetResumeFade(const Voice& voice)
{
    std::erase_if(resumeFades, [&voice](const ResumeFade& fade) {
        return fade.voice == &voice;
    });
}

bool Instrument::hasFadedOut() const
{
    const auto& voices = voicePool.getActiveVoices();
    // With no active voices left, all_of is true, so an instrument that is fading out and has no
    // voices counts as faded.
    return fadingOut && std::all_of(voices.begin(), voices.end(), [](const std::shared_ptr<Voice>& voice) {
               return voice->isFree();
           });
}

void Instrument::renderPiece(AudioContext& context, size_t start, size_t frames, double* out)
{
    // Two event frames in a row, or an event at frame 0, give empty pieces.
    if (frames == 0) {
        return;
    }
    const auto& voices = voicePool.getActiveVoices();
    if (voices.empty()) {
        std::fill(out + start, out + start + frames, 0.0);
        return;
    }
    // The copy's bufferSize limits the voices to this piece's frames, while the outer context
    // keeps the whole block.
    AudioContext piece = context;
    piece.bufferSize = static_cast<std::int32_t>(frames);
    const size_t lanes = voices.size();
    const size_t stride = laneStride(lanes);
    // The frequency and gate of each lane are read once before rendering, and the voice contexts
    // are set from these same values afterwards.
    std::array<double, kMaxVoiceLanes> frequencies{};
    std::array<bool, kMaxVoiceLanes> gates{};
    for (size_t v = 0; v < lanes; ++v) {
        frequencies[v] = voices[v]->getFrequency();
        gates[v] = voices[v]->isPlaying();
    }
    batch.render(voices, frequencies.data(), gates.data(), stride, piece);
    mixPiece(context, stride, frames, out + start);

    // Each voice's graph and the instrument's context end the piece as
    // rendering voice after voice leaves them.
    for (size_t v = 0; v < lanes; ++v) {
        AudioContext& voiceContext = voices[v]->getGraph().getContext();
        voiceContext = piece;
        voiceContext.frequency = frequencies[v];
        voiceContext.gate = gates[v];
    }
    context.frequency = voices.back()->getFrequency();
    context.gate = gates[lanes - 1];
}

// The collected blocks mixed into `out`, silence past them; each voice
// follows its block, and a releasing voice that yielded none is over.
void Instrument::mixPiece(const AudioContext& context, size_t stride, size_t frames, double* out)
{
    const auto& voices = voicePool.getActiveVoices();
    const VoiceBatch::Collected& collected = batch.collected();
    std::array<bool, kMaxVoiceLanes> yielded{};
    size_t mixed = 0;
    // With no collected lanes nothing is mixed, and the fill below silences the whole piece.
    if (collected.lanes > 0) {
        // The mix of silence is silence and its peaks are 0: left to the fill.
        mixed = collected.silent ? 0 : std::min(collected.frames, frames);
        std::array<double, kMaxVoiceLanes> peaks{};
        // The mix strategy writes one peak per lane, and followBlock uses these peaks to judge
        // release silence.
        voicePool.getMixStrategy()->mixLanes(fadedLanes(collected, stride, mixed), collected.lanes, stride, mixed, out,
                                             peaks.data());
        for (size_t lane = 0; lane < collected.lanes; ++lane) {
            // Lanes map to voices through collected.voice, so a voice without a lane is one that
            // yielded nothing.
            const size_t v = collected.voice[lane];
            yielded[v] = true;
            followBlock(*voices[v], peaks[lane], frames, context);
        }
    }
    std::fill(out + mixed, out + frames, 0.0);
    // The ramps advance by the whole piece, including the frames past `mixed`.
    advanceResumeFades(frames);
    for (size_t v = 0; v < voices.size(); ++v) {
        if (!yielded[v] && voices[v]->isReleasing()) {
            voices[v]->setState(VoiceState::Free);
        }
    }
}

const double* Instrument::fadedLanes(const VoiceBatch::Collected& collected, size_t stride, size_t frames)
{
    const auto& voices = voicePool.getActiveVoices();
    // When no voice is fading, the batch's blocks are mixed as they are, with no copy.
    bool fading = !resumeFades.empty();
    for (size_t lane = 0; lane < collected.lanes; ++lane) {
        fading = fading || voices[collected.voice[lane]]->isFading();
    }
    if (!fading) {
        return collected.blocks;
    }
    // Lane samples are interleaved: frame i of a lane sits at i * stride + lane, so the first
    // frames * stride values cover the piece.
    std::copy_n(collected.blocks, frames * stride, fadeLanes.begin());
    for (size_t lane = 0; lane < collected.lanes; ++lane) {
        const Voice& voice = *voices[collected.voice[lane]];
        const ResumeFade* resumed = resumeFadeOf(voice);
        if (!voice.isFading() && resumed == nullptr) {
            continue;
        }
        for (size_t i = 0; i < frames; ++i) {
            // A voice can be fading out and fading in at once; the two gains multiply.
            fadeLanes[i * stride + lane] *= (voice.isFading() ? voice.fadeGain(i) : 1.0) * resumeGain(resumed, i);
        }
    }
    return fadeLanes.data();
}

void Instrument::releaseHeldNotes()
{
    // These are note-offs that fell on the frame where their own voice started. They are applied
    // at the start of the following pass, so the note sounds for the rest of the earlier block.
    for (const int note : heldNoteOffs) {
        voicePool.noteOff(note);
    }
    heldNoteOffs.clear();
}

void Instrument::takeNoteEvents(size_t frames)
{
    const size_t lastFrame = frames > 0 ? frames - 1 : 0;
    // Postponed frames count from this block's start. Example for a 256-frame block: frame 300
    // stays as 44, and in the next pass 44 < 256 moves it into noteEvents. A zero-frame block
    // moves every waiting event in at frame 0.
    for (auto waiting = laterEvents.begin(); waiting != laterEvents.end();) {
        if (waiting->frame >= frames && frames > 0) {
            waiting->frame -= frames;
            ++waiting;
        } else {
            noteEvents.push_back(*waiting);
            noteEvents.back().frame = std::min(waiting->frame, lastFrame);
            waiting = laterEvents.erase(waiting);
        }
    }
    // Reads until the port gives no event signal.
    while (const auto event = std::dynamic_pointer_cast<Signal::EventSignal>(inputs[0]->receive())) {
        const int type = event->getEventType();
        if (type != Signal::EventType::NoteOn && type != Signal::EventType::NoteOff) {
            continue;
        }
        // The offset is clamped into the block: a negative offset gives 0, and 300 in a 256-frame
        // block gives 255.
        const auto frame = std::min(static_cast<size_t>(std::max(0, event->getSampleOffset())), lastFrame);
        addInFrameOrder({frame, type, event->getData()[0], event->getData()[1]});
    }
}

void Instrument::addInFrameOrder(const NoteEvent& event)
{
    noteEvents.push_back(event);
    // The event moves back only past strictly later frames, so events that share a frame keep
    // their arrival order.
    for (size_t k = noteEvents.size() - 1; k > 0 && noteEvents[k - 1].frame > noteEvents[k].frame; --k) {
        std::swap(noteEvents[k - 1], noteEvents[k]);
    }
}

size_t Instrument::startEventsAt(size_t next, const AudioContext& context)
{
    // Voices started by note-ons on this same frame, so that a note-off on the same frame can tell
    // them apart.
    std::array<const Voice*, kVoiceCount> startedNow{};
    size_t started = 0;
    const size_t frame = noteEvents[next].frame;
    for (; next < noteEvents.size() && noteEvents[next].frame == frame; ++next) {
        const NoteEvent event = noteEvents[next];
        if (event.type == Signal::EventType::NoteOff) {
            const auto voice = voicePool.findPlayingVoice(event.note);
            const auto startedEnd = startedNow.begin() + static_cast<std::ptrdiff_t>(started);
            if (voice && std::find(startedNow.begin(), startedEnd, voice.get()) != startedEnd) {
                heldNoteOffs.push_back(event.note);
            } else if (voice || !dropWaiting(event.note, next)) {
                voicePool.noteOff(event.note);
            }
        } else if (const auto voice = voicePool.allocateVoice(event.note, static_cast<float>(event.velocity / 127.0))) {
            forgetResumeFade(*voice);
            restart(*voice);
            startedNow[started++] = voice.get();
        } else if (!event.waited && makeWay(context.sampleRate)) {
            // It waits one fade length: at frame 250 with a 240-frame fade the target is 490,
            // which in a 256-frame block becomes frame 234 of the next block.
            postpone(event, frame + fadeFrames(context.sampleRate), context.frameCount());
        }
    }
    return next;
}

bool Instrument::makeWay(int sampleRate)
{
    const auto& voices = voicePool.getActiveVoices();
    // A releasing voice is taken first; only when there is none does any sounding voice make way.
    // Voices already fading are never picked.
    auto victim = std::find_if(voices.begin(), voices.end(), [](const std::shared_ptr<Voice>& voice) {
        return voice->isReleasing() && !voice->isFading();
    });
    if (victim == voices.end()) {
        victim = std::find_if(voices.begin(), voices.end(), [](const std::shared_ptr<Voice>& voice) {
            return !voice->isFree() && !voice->isFading();
        });
    }
    if (victim == voices.end()) {
        return false;
    }
    (*victim)->startFade(fadeFrames(sampleRate));
    return true;
}

void Instrument::postpone(NoteEvent event, size_t frame, size_t frames)
{
    event.waited = true;
    // A target within this block is later than the frame being applied, so it sorts after it and
    // the process loop reaches it in this pass.
    if (frame >= frames) {
        event.frame = frame - frames;
        laterEvents.push_back(event);
    } else {
        event.frame = frame;
        addInFrameOrder(event);
    }
}

bool Instrument::dropWaiting(int note, size_t after)
{
    const auto isWaiting = [note](const NoteEvent& event) {
        return event.waited && event.type == Signal::EventType::NoteOn && event.note == note;
    };
    // The search starts at the note-off's own index, then goes through the later blocks' note-ons;
    // only the first match is dropped.
    return eraseFirst(noteEvents, after, isWaiting) || eraseFirst(laterEvents, 0, isWaiting);
}

void Instrument::restart(Voice& voice)
{
    // When the batch cannot restart the voice's copy, the voice takes a fresh clone of the inner
    // graph, and the temporary clone is deleted on return.
    if (!batch.restart(voice.getGraph())) {
        const std::unique_ptr<AudioGraph> copy(graph.clone());
        voice.setGraph(*copy);
    }
}

void Instrument::followBlock(Voice& voice, double peak, size_t frames, const AudioContext& context)
{
    // A fading voice is judged only by its fade: it becomes free when advanceFade reports the fade
    // is done.
    if (voice.isFading()) {
        if (voice.advanceFade(frames)) {
            voice.setState(VoiceState::Free);
        }
        return;
    }
    if (!voice.isReleasing()) {
        return;
    }
    voice.addReleasedFrames(frames);
    // A piece counts as quiet when its peak is below -100 dBFS.
    voice.followQuiet(peak < kSilenceLevel, frames);
    if (hasFinished(voice, context)) {
        voice.setState(VoiceState::Free);
    } else if (voice.getReleasedFrames()
               >= static_cast<size_t>(kLongestReleaseSeconds) * static_cast<size_t>(std::max(0, context.sampleRate))) {
        voice.startFade(fadeFrames(context.sampleRate));
    }
}

// Over when every amplitude envelope has finished its release; without one,
// when the output has been quiet for a block.
bool Instrument::hasFinished(Voice& voice, const AudioContext& context) const
{
    if (envelopes.empty()) {
        // With no envelope, the voice ends after quiet frames of at least one block length, with a
        // minimum of 1.
        return voice.getQuietFrames() >= std::max<size_t>(context.frameCount(), 1);
    }
    const auto& modules = voice.getGraph().getModules();
    for (const size_t k : envelopes) {
        // Each position is checked against the copy's size and type; a missing or non-ADSR module
        // there does not hold the voice.
        const auto* envelope = k < modules.size() ? dynamic_cast<const ADSRModule*>(modules[k].get()) : nullptr;
        if (envelope != nullptr && envelope->getStage() != ADSRModule::Idle) {
            return false;
        }
    }
    return true;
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

namespace {
// Registers the "instrument" type with its factory during static initialization.
const ModuleRegistrar registrar(kType, createModule<Instrument>);
} // namespace

} // namespace Engine::Module
