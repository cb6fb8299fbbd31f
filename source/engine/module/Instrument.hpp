#pragma once

// An instrument plays its inner graph through up to 16 voices, each a copy
// of that graph made once and restarted at each note-on. A pass renders the
// voices sounding in each piece of the block that its events' frames cut, so
// that notes start and end on their own frame, and mixes the voices'
// collector blocks ("instrument_audio_out") with one fixed gain. A released
// voice renders until its envelopes end; one ended early, and every voice of
// an instrument deleted while playing, fades out over 5 ms, and the voices a
// pause froze fade back in over 5 ms when play resumes. docs/instrument.md
// tells the whole design.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/voice/VoiceBatch.hpp"
#include "engine/core/voice/VoicePool.hpp"
#include "engine/module/ModuleGroup.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/BlockRecycler.hpp"

namespace Engine::Module {

using Core::Voice;
using Core::VoiceBatch;
using Core::VoicePool;

class Instrument : public ModuleGroup {
public:
    static constexpr size_t kVoiceCount = 16;

    explicit Instrument(std::string moduleName);

    // The track the engine bound the instrument to; -1 until it sets one.
    int getSlot() const { return slot; }
    void setSlot(int track) { slot = track; }

    VoicePool& getVoicePool() { return voicePool; }

    // Gives every voice a copy of the inner graph when the graph changed
    // since the last time: once the graph is built, before the first note.
    // The first pass after a change does it too.
    void prepareVoices();

    // Fades every sounding voice out over 5 ms from the next pass on and
    // plays no note after: what a deleted instrument does before it goes.
    void fadeOut(int sampleRate);
    // True once fadeOut was called and no voice sounds any more.
    bool hasFadedOut() const;
    // The transport plays again after a pause: the voices sounding come back
    // through a 5 ms fade-in from the next pass on, as a pause fades them out.
    // A note started afterwards starts whole.
    void resumeVoices(int sampleRate);

    IModule* clone() const override { return new Instrument(*this); }
    void process(AudioContext& context) override;
    void subscribe() override;
    void accept(IVisitor& visitor) override;

private:
    struct NoteEvent {
        size_t frame;
        int type;
        int note;
        int velocity;
        bool waited = false; // a note-on that waited for a voice to fade out
    };

    // A note-on's voice: its copies start again as fresh copies would.
    void restart(Voice& voice);
    void releaseHeldNotes();
    // The pass's note events, in frame order (those of one frame in the
    // order they came), each frame inside the block.
    void takeNoteEvents(size_t frames);
    // Into frame order, after the events of the same frame.
    void addInFrameOrder(const NoteEvent& event);
    // Applies the events from `next` on that fall on its frame; the index
    // after them.
    size_t startEventsAt(size_t next, const AudioContext& context);
    // Fades out a voice to make way for a note-on; false when every voice
    // is fading already.
    bool makeWay(int sampleRate);
    // The note-on at `frame` frames from this block's start, in this block or
    // a later one.
    void postpone(NoteEvent event, size_t frame, size_t frames);
    // Drops the note-on of `note` waiting for a voice; false when none waits.
    bool dropWaiting(int note, size_t after);
    void renderPiece(AudioContext& context, size_t start, size_t frames, double* out);
    void mixPiece(const AudioContext& context, size_t stride, size_t frames, double* out);
    // The collected lanes with the fading voices' fades applied.
    const double* fadedLanes(const VoiceBatch::Collected& collected, size_t stride, size_t frames);
    struct ResumeFade {
        const Voice* voice;
        size_t framesDone;
    };
    // The voice's fade-in after a resume; null when it has none.
    const ResumeFade* resumeFadeOf(const Voice& voice) const;
    // Its gain at `frame` of the piece being mixed; 1 without a fade-in.
    double resumeGain(const ResumeFade* fade, size_t frame) const;
    void advanceResumeFades(size_t frames);
    void forgetResumeFade(const Voice& voice);
    // The voice's state after a piece of this peak and length.
    void followBlock(Voice& voice, double peak, size_t frames, const AudioContext& context);
    bool hasFinished(Voice& voice, const AudioContext& context) const;
    void onGetModuleInfo(const nlohmann::json& data);

    int slot;
    bool fadingOut = false;
    VoicePool voicePool;
    std::vector<int> heldNoteOffs;
    std::vector<NoteEvent> noteEvents;
    // Note-ons waiting for a voice past the end of this block, their frames
    // counted from the next block's start.
    std::vector<NoteEvent> laterEvents;
    // The positions of the ADSR modules in the inner graph, and so in every
    // voice's copy: the voice's amplitude envelopes.
    std::vector<size_t> envelopes;
    // Kept from pass to pass so that a pass allocates nothing.
    Signal::BlockRecycler<Signal::AudioSignal> outputBlocks;
    std::vector<double> fadeLanes;
    // The voices fading in after a resume, and how far each has come.
    std::vector<ResumeFade> resumeFades;
    size_t resumeFadeFrames = 1;
    VoiceBatch batch;
};

} // namespace Engine::Module
