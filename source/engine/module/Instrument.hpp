#pragma once

// An instrument plays its inner graph through up to 16 voices. Each voice
// keeps a copy of the inner graph, made when the graph was built (the first
// pass after it changed); each note-on takes a free voice and restarts its
// copy as a fresh copy would start, without allocating; each pass
// renders every active voice's copy with that voice's frequency and gate,
// takes the block its collector (the module named with
// "instrument_audio_out") sent, mixes the blocks and sends one block on.
//
// A voice's life: a note-off arriving in the same pass as its note-on is held
// until the next pass, so every note sounds for at least one block. A
// released voice keeps rendering with the gate off and becomes free when a
// block is silent, when a block's peak is not below the previous one (it is
// not fading), after ten seconds of release, or when it yields no block.
//
// The voices are rendered module by module (VoiceBatch): together in the
// modules' kernels where the inner graph allows it, otherwise each module's
// copies in turn through their ports; the collectors' blocks are mixed in one
// loop that also takes each block's peak.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/module/ModuleGroup.hpp"
#include "engine/module/VoiceBatch.hpp"
#include "engine/module/VoicePool.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/BlockRecycler.hpp"

namespace Engine::Module {

class Instrument : public ModuleGroup {
public:
    static constexpr size_t kVoiceCount = 16;

    explicit Instrument(std::string moduleName);

    // The track the engine bound the instrument to; -1 until it sets one.
    int getSlot() const;
    void setSlot(int track);

    VoicePool& getVoicePool();

    // Gives every voice a copy of the inner graph when the graph changed
    // since the last time: once the graph is built, before the first note.
    // The first pass after a change does it too.
    void prepareVoices();

    IModule* clone() const override;
    void process(AudioContext& context) override;
    void subscribe() override;
    void accept(IVisitor& visitor) override;

private:
    // A note-on's voice: its copies start again as fresh copies would.
    void restart(Voice& voice);
    void releaseHeldNotes();
    void takeNoteEvents();
    void render(AudioContext& context, size_t frames);
    void takeSilentBlock(size_t frames);
    // The voice's state after a block of this peak and length.
    void followBlock(Voice& voice, double peak, size_t frames, const AudioContext& context);
    void onGetModuleInfo(const nlohmann::json& data);

    int slot;
    VoicePool voicePool;
    std::shared_ptr<Port::InputPort> audioInput; // never read
    std::vector<int> heldNoteOffs;
    // Kept from pass to pass so that a pass allocates nothing.
    Signal::BlockRecycler<Signal::AudioSignal> outputBlocks;
    VoiceBatch batch;
};

} // namespace Engine::Module
